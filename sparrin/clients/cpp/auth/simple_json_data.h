// A flat view of one parsed JSON object: the credential reads its members by key.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/util/status.h"

namespace sparrin::client {

class SPARRIN_EXPORT SimpleJsonData {
 public:
  // INVALID_ARGUMENT "Invalid JSON" (logged) when the text does not parse.
  Status Init(const std::string& text);
  // The member as text (numbers in decimal, booleans "true"/"false", null empty); false when the
  // key is absent or its value has no text form, leaving `out` alone.
  bool GetString(const std::string& key, std::string* out) const;
  // The member as a 32-bit integer; false when absent or not a number in range.
  bool GetInt(const std::string& key, int32_t* out) const;

 private:
  Json::Value value_;
};

}  // namespace sparrin::client
