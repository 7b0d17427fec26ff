/*
 * Names the canonical codes and translates HTTP codes into them. StatusFromHttpCode builds a code
 * and a default text from one table, and StatusFromHttp wraps that pair in a Status, preferring
 * the caller's message. Nothing here keeps state: both tables are constant.
 */
#include "sparrin/clients/cpp/util/status.h"

#include <iterator>

namespace sparrin::client {
namespace {

struct HttpCodeRow {
  int32_t http_code;
  const char* phrase;
  int32_t code;
};

// Several HTTP codes share a canonical code (401 and 403 are both PERMISSION_DENIED), so the
// mapping can't be reversed. 402 maps to UNKNOWN like an unlisted code, but its row still supplies
// a phrase.
constexpr HttpCodeRow kHttpCodes[] = {
    {400, "Bad Request", INVALID_ARGUMENT},
    {401, "Unauthorized", PERMISSION_DENIED},
    {402, "Payment Required", UNKNOWN},
    {403, "Forbidden", PERMISSION_DENIED},
    {404, "Not Found", NOT_FOUND},
    {405, "Method Not Allowed", UNIMPLEMENTED},
    {408, "Request Timeout", DEADLINE_EXCEEDED},
    {409, "Conflict", FAILED_PRECONDITION},
    {410, "Gone", NOT_FOUND},
    {411, "Length Required", INVALID_ARGUMENT},
    {412, "Precondition Failed", FAILED_PRECONDITION},
    {413, "Request Entity Too Large", INVALID_ARGUMENT},
    {414, "Request URI Too Long", INVALID_ARGUMENT},
    {415, "Unsupported Media Type", INVALID_ARGUMENT},
    {416, "Requested Range Not Satisfiable", OUT_OF_RANGE},
    {500, "Internal Server Error", INTERNAL},
    {501, "Not Implemented", UNIMPLEMENTED},
    {502, "Bad Gateway", INTERNAL},
    {503, "Unavailable", UNAVAILABLE},
    {504, "Gateway Timeout", DEADLINE_EXCEEDED},
    {505, "HTTP Version Not Supported", UNIMPLEMENTED},
    {507, "Insufficient Storage", RESOURCE_EXHAUSTED},
    {509, "Bandwidth Limit Exceeded", RESOURCE_EXHAUSTED},
};

// Indexed by the code itself, so the order must match StatusCode: entry 5 is NOT_FOUND. A new code
// needs its name at the same position.
constexpr const char* kCodeNames[] = {
    "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS",
};

}  // namespace

std::string Status::ToString() const {
  std::string text = StatusCodeName(code_);
  if (!message_.empty()) text += ": " + message_;
  return text;
}

std::string StatusCodeName(int32_t code) {
  // Codes are plain int32_t values, so both ends are checked before indexing: 15 gives
  // "DATA_LOSS", while 16 and -1 fall through to "Error #".
  if (code >= 0 && code < static_cast<int32_t>(std::size(kCodeNames))) return kCodeNames[code];
  return "Error #" + std::to_string(code);
}

std::string StatusCodeName(const Status& status) { return StatusCodeName(status.error_code()); }

std::pair<int32_t, std::string> StatusFromHttpCode(int32_t http_code) {
  std::string prefix = "Http(" + std::to_string(http_code) + ") ";
  if (http_code >= 200 && http_code <= 299) return {OK, prefix + "OK"};
  for (const HttpCodeRow& row : kHttpCodes) {
    if (row.http_code == http_code) return {row.code, prefix + row.phrase};
  }
  return {UNKNOWN, prefix + "Unknown"};
}

Status StatusFromHttp(int32_t http_code, const std::string& message) {
  auto [code, default_message] = StatusFromHttpCode(http_code);
  // Success discards both the caller's message and the default "Http(204) OK", so an OK status
  // from here equals a default-built one.
  if (code == OK) return Status();
  return Status(code, message.empty() ? default_message : message);
}

}  // namespace sparrin::client
