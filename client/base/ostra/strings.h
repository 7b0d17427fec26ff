// The base library's string and number helpers: concatenation with one allocation, fast decimal
// formatting two digits at a time, and integer parsing that reports overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "client/FileSyncExport.h"

namespace ostra {

namespace numbers_internal {
constexpr size_t kFastToBufferSize = 32;
// Each writes the decimal form with a NUL and returns the position of the NUL.
FILESYNC_EXPORT char* Int32ToDecimal(int32_t value, char* buffer);
FILESYNC_EXPORT char* Uint32ToDecimal(uint32_t value, char* buffer);
FILESYNC_EXPORT char* Int64ToDecimal(int64_t value, char* buffer);
FILESYNC_EXPORT char* Uint64ToDecimal(uint64_t value, char* buffer);
}  // namespace numbers_internal

// One piece of a concatenation: text, or a number in decimal.
class FILESYNC_EXPORT AlphaNum {
 public:
  AlphaNum(std::string_view text) : piece_(text) {}    // NOLINT: implicit by design
  AlphaNum(const char* text) : piece_(text) {}         // NOLINT
  AlphaNum(const std::string& text) : piece_(text) {}  // NOLINT
  AlphaNum(int32_t value);                             // NOLINT
  AlphaNum(uint32_t value);                            // NOLINT
  AlphaNum(int64_t value);                             // NOLINT
  AlphaNum(uint64_t value);                            // NOLINT
  AlphaNum(const AlphaNum&) = delete;
  AlphaNum& operator=(const AlphaNum&) = delete;

  std::string_view piece() const { return piece_; }

 private:
  std::string_view piece_;
  char digits_[numbers_internal::kFastToBufferSize];
};

FILESYNC_EXPORT std::string StrCat(const AlphaNum& a, const AlphaNum& b);
FILESYNC_EXPORT std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c);
FILESYNC_EXPORT std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                                   const AlphaNum& d);
FILESYNC_EXPORT std::string StrCat(std::initializer_list<std::string_view> pieces);
FILESYNC_EXPORT void StrAppend(std::string* target, const AlphaNum& a, const AlphaNum& b);
FILESYNC_EXPORT void StrAppend(std::string* target, const AlphaNum& a, const AlphaNum& b,
                               const AlphaNum& c);
FILESYNC_EXPORT void StrAppend(std::string* target, const AlphaNum& a, const AlphaNum& b,
                               const AlphaNum& c, const AlphaNum& d);
FILESYNC_EXPORT void StrAppend(std::string* target, std::initializer_list<std::string_view> pieces);

// Trims ASCII blanks, takes a sign and (base 0) a prefix; false on junk or overflow, with the
// value accumulated so far or clamped to the type's limit.
FILESYNC_EXPORT bool safe_strto32_base(std::string_view text, int32_t* value, int base);
FILESYNC_EXPORT bool safe_strto64_base(std::string_view text, int64_t* value, int base);

// Position of the first `needle` at or after `start`, or -1.
FILESYNC_EXPORT ptrdiff_t Find(std::string_view text, std::string_view needle, size_t start = 0);

}  // namespace ostra
