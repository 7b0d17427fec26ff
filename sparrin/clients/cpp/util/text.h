// Small text readers of the API-client library, shared by its parsers and by the cloud client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

// The blanks of the C locale: space, tab, line feed, carriage return, form feed, vertical tab.
inline bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Base 10 after leading blanks and an optional sign, up to the first non-digit; saturates at
// the int64 limits. `end` (may be null) gets the position after the last digit, or 0 when
// there is no digit; `overflow` (may be null) whether the value saturated.
SPARRIN_EXPORT int64_t ReadDecimal(std::string_view text, size_t* end = nullptr,
                                   bool* overflow = nullptr);

// The whole of `text` as such a number, within the int64 range.
SPARRIN_EXPORT bool ParseWholeDecimal(std::string_view text, int64_t* value);

}  // namespace sparrin::client
