// The status of the API-client library: a canonical code (0 OK to 15 DATA_LOSS) and a message.
// Distinct from the sync client's own status; failures of the library's helpers are these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

// The canonical codes.
enum StatusCode : int32_t {
  OK = 0,
  CANCELLED = 1,
  UNKNOWN = 2,
  INVALID_ARGUMENT = 3,
  DEADLINE_EXCEEDED = 4,
  NOT_FOUND = 5,
  ALREADY_EXISTS = 6,
  PERMISSION_DENIED = 7,
  RESOURCE_EXHAUSTED = 8,
  FAILED_PRECONDITION = 9,
  ABORTED = 10,
  OUT_OF_RANGE = 11,
  UNIMPLEMENTED = 12,
  INTERNAL = 13,
  UNAVAILABLE = 14,
  DATA_LOSS = 15,
};

class SPARRIN_EXPORT Status {
 public:
  // OK with an empty message.
  Status() = default;
  Status(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}

  bool ok() const { return code_ == OK; }
  int32_t error_code() const { return code_; }
  const std::string& error_message() const { return message_; }
  // The code's name, then ": " and the message when there is one.
  std::string ToString() const;

 private:
  int32_t code_ = OK;
  std::string message_;
};

// "OK" .. "DATA_LOSS"; any other code is "Error #" and the code.
SPARRIN_EXPORT std::string StatusCodeName(int32_t code);
SPARRIN_EXPORT std::string StatusCodeName(const Status& status);

// The canonical code of an HTTP status and its default message "Http(<code>) <phrase>": 2xx is
// OK, the codes the library knows map as listed, any other code is UNKNOWN "Unknown".
SPARRIN_EXPORT std::pair<int32_t, std::string> StatusFromHttpCode(int32_t http_code);
// The canonical code of `http_code` with `message`, or with the default message when it is empty;
// OK keeps its empty message.
SPARRIN_EXPORT Status StatusFromHttp(int32_t http_code, const std::string& message);

}  // namespace sparrin::client
