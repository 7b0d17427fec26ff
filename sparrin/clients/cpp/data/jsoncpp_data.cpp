#include "sparrin/clients/cpp/data/jsoncpp_data.h"

#include <climits>
#include <exception>
#include <istream>
#include <ostream>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "syncbase/base_logging.h"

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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1.
int EscapedUnit(const std::string& text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

std::string ReplaceUnpairedSurrogateEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const int unit = EscapedUnit(text, i);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const int next = EscapedUnit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    // Any other escape is kept whole, so an escaped backslash never starts one.
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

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
  // A server's lone surrogate escape would fail the whole document (or, when low, decode into
  // bytes that are no UTF-8): it stands for the replacement character instead.
  std::istringstream stream(ReplaceUnpairedSurrogateEscapes(text));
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
