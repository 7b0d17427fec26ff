/*
 * Parses a text into one JSON value and answers lookups of its top-level members by key. Until an
 * Init succeeds the value is null and both lookups return false. The getters test the type before
 * they convert, so a mismatch comes back as false and not as an exception.
 */
#include "sparrin/clients/cpp/auth/simple_json_data.h"

#include <exception>
#include <sstream>

#include <json/reader.h>

#include "syncbase/base_logging.h"

namespace sparrin::client {

Status SimpleJsonData::Init(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  std::istringstream stream(text);
  Json::Value parsed;
  std::string errors;
  bool parsed_ok = false;
  try {  // deep nesting throws
    parsed_ok = Json::parseFromStream(builder, stream, &parsed, &errors);
  } catch (const std::exception& error) {
    errors = error.what();
  }
  if (!parsed_ok) {
    BASE_LOG(ERROR) << "Invalid JSON: " << errors;
    return Status(INVALID_ARGUMENT, "Invalid JSON");
  }
  // Reached only after a full parse, so a failed Init keeps the value of an earlier one.
  value_ = std::move(parsed);
  return Status();
}

bool SimpleJsonData::GetString(const std::string& key, std::string* out) const {
  // A top-level array parses as well, and isMember is meant for objects, so the type is tested
  // first.
  if (!value_.isObject() || !value_.isMember(key)) return false;
  const Json::Value& member = value_[key];
  // asString throws for arrays and objects; the library never throws.
  if (!member.isNull() && !member.isString() && !member.isNumeric() && !member.isBool()) {
    return false;
  }
  *out = member.asString();
  return true;
}

bool SimpleJsonData::GetInt(const std::string& key, int32_t* out) const {
  if (!value_.isObject() || !value_.isMember(key)) return false;
  const Json::Value& member = value_[key];
  if (!member.isInt()) return false;
  *out = member.asInt();
  return true;
}

}  // namespace sparrin::client
