/*
 * Parses with the C library's strtod first and looks at where it stopped. Only a stop at "." leads
 * to a second parse, of a copy in which that "." is swapped for the radix the current locale
 * prints. The stop position in the copy is then translated back into the caller's text.
 */
#include "messageruntime/io/strtod.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace io {
namespace {

constexpr char kLogFile[] = "protobuf/io/strtod";
// Room for "1" + the longest radix we accept + "5" + NUL.
constexpr int kRadixProbeSize = 16;
constexpr int kMaxRadixProbeLength = 6;

// The text with the "." at `radix_pos` replaced by the locale's radix characters.
std::string LocalizeRadix(const char* text, const char* radix_pos) {
  char temp[kRadixProbeSize];
  int size = snprintf(temp, sizeof(temp), "%.1f", 1.5);
  if (temp[0] != '1') MORRIN_LOG_AT(FATAL, kLogFile) << "CHECK failed: (temp[0]) == ('1'): ";
  if (temp[size - 1] != '5') {
    MORRIN_LOG_AT(FATAL, kLogFile) << "CHECK failed: (temp[size-1]) == ('5'): ";
  }
  if (size > kMaxRadixProbeLength) {
    MORRIN_LOG_AT(FATAL, kLogFile) << "CHECK failed: (size) <= (6): ";
  }
  std::string result(text, radix_pos - text);
  // The probe "1,5" has size 3, so one byte is taken from between its two digits; a radix of
  // several bytes is copied whole.
  result.append(temp + 1, size - 2);
  result.append(radix_pos + 1);
  return result;
}

}  // namespace

double NoLocaleStrtod(const char* text, char** end) {
  char* first_end;
  double result = strtod(text, &first_end);
  if (end != nullptr) *end = first_end;
  if (*first_end != '.') return result;

  std::string localized = LocalizeRadix(text, first_end);
  const char* localized_text = localized.c_str();
  char* localized_end;
  result = strtod(localized_text, &localized_end);
  // With a two-byte radix "1.5 rest" grows from 8 to 9 bytes, so a stop at 4 maps back to 3. If
  // the second parse gets no further than the first, `end` keeps the first stop.
  if (localized_end - localized_text > first_end - text && end != nullptr) {
    // The localized radix may be longer than the "." it replaced.
    std::ptrdiff_t size_diff = static_cast<ptrdiff_t>(localized.size()) - strlen(text);
    *end = const_cast<char*>(text + (localized_end - localized_text - size_diff));
  }
  return result;
}

float SafeDoubleToFloat(double value) {
  // NaN fails both comparisons and reaches the cast.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
