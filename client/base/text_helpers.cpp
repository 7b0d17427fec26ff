/*
 * Converts colours between text and number, and cuts broken UTF-8 tails by stepping back to the
 * last lead byte.
 */
#include "client/base/text_helpers.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace brannic {

bool ParseColorRgb(const std::string& text, int64_t* value) {
  size_t start = !text.empty() && text[0] == '#' ? 1 : 0;
  if (start == text.size()) return false;
  const char* begin = text.c_str() + start;
  char* end = nullptr;
  long long parsed = std::strtoll(begin, &end, 16);
  // strtoll clamps to this value on overflow, so the value itself is refused too.
  if (parsed == INT64_MAX) return false;
  if (end == begin || *end != '\0') return false;
  *value = parsed;
  return true;
}

std::string FormatColorRgb(int64_t value) {
  if (value < 0 || value > 0xffffff) return std::string();
  // '#', six digits and the terminator; the range check guarantees the fit.
  char text[8];
  std::snprintf(text, sizeof text, "#%06" PRIx64, static_cast<uint64_t>(value));
  return text;
}

void TrimIncompleteUtf8Tail(std::string* text) {
  size_t pos = text->size();
  while (pos > 0 && (static_cast<uint8_t>((*text)[pos - 1]) & 0xC0) == 0x80) --pos;
  if (pos == 0) return;
  size_t lead = pos - 1;
  uint8_t byte = static_cast<uint8_t>((*text)[lead]);
  // ASCII takes no continuation bytes, so those behind it go.
  if (byte < 0x80) {
    text->resize(lead + 1);
    return;
  }
  size_t length = 0;
  while (length < 8 && (byte & (0x80u >> length)) != 0) ++length;
  // E2 82 has two bytes where E2 announces three.
  if (text->size() - lead < length) text->resize(lead);
}

}  // namespace brannic
