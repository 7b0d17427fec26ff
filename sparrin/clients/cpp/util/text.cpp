/*
 * Reads signed decimal numbers without exceptions or locale. ReadDecimal does the scanning and
 * saturates; ParseWholeDecimal calls it and accepts only a number that fills the whole text.
 */
#include "sparrin/clients/cpp/util/text.h"

namespace sparrin::client {

int64_t ReadDecimal(std::string_view text, size_t* end, bool* overflow) {
  if (end != nullptr) *end = 0;
  if (overflow != nullptr) *overflow = false;
  size_t at = 0;
  while (at < text.size() && IsAsciiSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // The negative range reaches one further, so its magnitude needs uint64_t.
  const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  uint64_t value = 0;
  const size_t digits = at;
  bool saturated = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // Tests before multiplying, so value * 10 + digit can't pass the limit. For
    // 9223372036854775808 the last step compares 922337203685477580 with (limit - 8) / 10 =
    // 922337203685477579 and saturates.
    if (saturated || value > (limit - digit) / 10) {
      saturated = true;
      // Keeps consuming digits so that end lands after the last one.
      continue;
    }
    value = value * 10 + digit;
  }
  if (end != nullptr && at > digits) *end = at;
  if (overflow != nullptr) *overflow = saturated;
  if (saturated) return negative ? INT64_MIN : INT64_MAX;
  // The magnitude of INT64_MIN doesn't fit in int64_t, so it can't be cast and negated.
  if (negative) return value == limit ? INT64_MIN : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

bool ParseWholeDecimal(std::string_view text, int64_t* value) {
  size_t end = 0;
  bool overflow = false;
  const int64_t read = ReadDecimal(text, &end, &overflow);
  // An end of 0 means no digit was found, which also rejects the empty text. The caller's value is
  // written only on success.
  if (end == 0 || end != text.size() || overflow) return false;
  *value = read;
  return true;
}

}  // namespace sparrin::client
