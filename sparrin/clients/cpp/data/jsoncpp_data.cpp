#include "sparrin/clients/cpp/data/jsoncpp_data.h"

#include <climits>
#include <exception>
#include <istream>
#include <ostream>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "client/base/base_logging.h"

namespace sparrin::client {
namespace {

Status Parse(std::istream& stream, bool comments, Json::Value* out) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = comments;
  builder["collectComments"] = comments;
  std::string errors;
  Json::Value parsed;
  // jsoncpp throws on input nested past its stack limit; the library never throws.
  try {
    if (!Json::parseFromStream(builder, stream, &parsed, &errors)) {
      return Status(INVALID_ARGUMENT, errors);
    }
  } catch (const std::exception& error) {
    return Status(INVALID_ARGUMENT, error.what());
  }
  *out = std::move(parsed);
  return Status();
}

}  // namespace

JsonCppData::JsonCppData(Json::Value* value) : value_(value), is_mutable_(true) {}

JsonCppData::JsonCppData(const Json::Value& value)
    : value_(const_cast<Json::Value*>(&value)), is_mutable_(false) {}

JsonCppData::~JsonCppData() = default;

Json::Value* JsonCppData::MutableValue() {
  BASE_CHECK(is_mutable_);
  return value_;
}

void JsonCppData::Clear() {
  BASE_CHECK(is_mutable_);
  value_->clear();
}

Status JsonCppData::LoadFromJsonReader(DataReader* reader) {
  BASE_CHECK(is_mutable_);
  std::string text;
  reader->ReadToString(INT64_MAX, &text);
  if (reader->error()) return reader->status();
  std::istringstream stream(text);
  return Parse(stream, false, value_);
}

std::unique_ptr<DataReader> JsonCppData::MakeJsonReader() const {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return NewInMemoryDataReaderOwningString(Json::writeString(builder, *value_));
}

Status JsonCppData::LoadFromJsonStream(std::istream* stream) {
  BASE_CHECK(is_mutable_);
  return Parse(*stream, true, value_);
}

Status JsonCppData::StoreToJsonStream(std::ostream* stream) const {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(*value_, stream);
  if (stream->fail() || stream->bad()) return Status(UNKNOWN, "Error storing JSON");
  return Status();
}

}  // namespace sparrin::client
