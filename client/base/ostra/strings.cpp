/*
 * Formats integers, joins text pieces and parses integers. Numbers become text inside an
 * AlphaNum's own buffer, and the concatenation functions pass views of their pieces to one routine
 * that sizes the target once and copies. Parsing runs through one template for both widths, which
 * reports junk and overflow by its result while still setting the value.
 */
#include "client/base/ostra/strings.h"

#include <cstring>
#include <limits>

namespace ostra {

namespace numbers_internal {

namespace {

constexpr char kTwoDigits[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* PutTwoDigits(uint32_t i, char* buffer) {
  std::memcpy(buffer, &kTwoDigits[2 * i], 2);
  return buffer + 2;
}

// Exactly nine digits, zero-padded.
char* PutNineDigits(uint32_t value, char* buffer) {
  char digits[9];
  // Fills pairs from the right and leaves one digit for the front: 7 gives 00000000 in the pairs
  // and a leading 0, so 000000007.
  for (int i = 8; i >= 1; i -= 2) {
    uint32_t pair = value % 100;
    value /= 100;
    std::memcpy(&digits[i - 1], &kTwoDigits[2 * pair], 2);
  }
  digits[0] = static_cast<char>('0' + value);
  std::memcpy(buffer, digits, 9);
  return buffer + 9;
}

}  // namespace

// Digits are produced from the right into a scratch array and then moved to the front of the
// buffer. For 12345 the loop stores 45 and 23, the remaining 1 goes in front, and 5 characters are
// copied.
char* Uint32ToDecimal(uint32_t value, char* buffer) {
  char digits[10];
  int position = 10;
  while (value >= 100) {
    position -= 2;
    std::memcpy(&digits[position], &kTwoDigits[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    position -= 2;
    PutTwoDigits(value, &digits[position]);
  } else {
    digits[--position] = static_cast<char>('0' + value);
  }
  size_t length = 10 - position;
  std::memcpy(buffer, &digits[position], length);
  buffer[length] = '\0';
  return buffer + length;
}

char* Int32ToDecimal(int32_t value, char* buffer) {
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *buffer++ = '-';
    // Negating as unsigned is defined for the minimum too: -2147483648 yields the magnitude
    // 2147483648, which an int32_t cannot hold.
    magnitude = 0 - magnitude;
  }
  return Uint32ToDecimal(magnitude, buffer);
}

// Splits off the low nine digits and recurses on the rest, at most twice. 5000000007 is written as
// 5 followed by 000000007; without the padding the inner zeros would be lost. The largest value
// needs 20 digits and a NUL.
char* Uint64ToDecimal(uint64_t value, char* buffer) {
  if (value <= std::numeric_limits<uint32_t>::max()) {
    return Uint32ToDecimal(static_cast<uint32_t>(value), buffer);
  }
  constexpr uint64_t kBillion = 1000000000;
  uint64_t leading = value / kBillion;
  uint32_t last = static_cast<uint32_t>(value % kBillion);
  buffer = Uint64ToDecimal(leading, buffer);
  buffer = PutNineDigits(last, buffer);
  *buffer = '\0';
  return buffer;
}

char* Int64ToDecimal(int64_t value, char* buffer) {
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *buffer++ = '-';
    magnitude = 0 - magnitude;
  }
  return Uint64ToDecimal(magnitude, buffer);
}

}  // namespace numbers_internal

// The view points into this object's own digits_, so it is valid only while the AlphaNum lives.
// digits_ has no initialiser, so the characters written while piece_ is being initialised stay in
// place.
AlphaNum::AlphaNum(int32_t value)
    : piece_(digits_, numbers_internal::Int32ToDecimal(value, digits_) - digits_) {}
AlphaNum::AlphaNum(uint32_t value)
    : piece_(digits_, numbers_internal::Uint32ToDecimal(value, digits_) - digits_) {}
AlphaNum::AlphaNum(int64_t value)
    : piece_(digits_, numbers_internal::Int64ToDecimal(value, digits_) - digits_) {}
AlphaNum::AlphaNum(uint64_t value)
    : piece_(digits_, numbers_internal::Uint64ToDecimal(value, digits_) - digits_) {}

namespace {

// Sums the sizes first so that the string grows once. No piece may view the target's own
// characters, because resize can move them before they are copied.
void AppendPieces(std::string* target, std::initializer_list<std::string_view> pieces) {
  size_t old_size = target->size();
  size_t total = old_size;
  for (std::string_view piece : pieces) total += piece.size();
  target->resize(total);
  char* out = target->data() + old_size;
  for (std::string_view piece : pieces) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
}

}  // namespace

std::string StrCat(const AlphaNum& a, const AlphaNum& b) {
  std::string result;
  // The views may point into temporaries of the calling expression; these outlive this call, and
  // the result owns its copy.
  AppendPieces(&result, {a.piece(), b.piece()});
  return result;
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  std::string result;
  AppendPieces(&result, {a.piece(), b.piece(), c.piece()});
  return result;
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c, const AlphaNum& d) {
  std::string result;
  AppendPieces(&result, {a.piece(), b.piece(), c.piece(), d.piece()});
  return result;
}

std::string StrCat(std::initializer_list<std::string_view> pieces) {
  std::string result;
  AppendPieces(&result, pieces);
  return result;
}

void StrAppend(std::string* target, const AlphaNum& a, const AlphaNum& b) {
  AppendPieces(target, {a.piece(), b.piece()});
}

void StrAppend(std::string* target, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  AppendPieces(target, {a.piece(), b.piece(), c.piece()});
}

void StrAppend(std::string* target, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
               const AlphaNum& d) {
  AppendPieces(target, {a.piece(), b.piece(), c.piece(), d.piece()});
}

void StrAppend(std::string* target, std::initializer_list<std::string_view> pieces) {
  AppendPieces(target, pieces);
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns 36 for a character that is no digit in any base, so the caller's digit >= base test
// rejects it without a separate check.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

template <typename Int>
bool SafeStrToInt(std::string_view text, Int* value, int base) {
  *value = 0;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  bool hex_prefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (base == 0) {
    // Base 0 takes the base from the prefix: 0x1F is hexadecimal, 017 is octal 15. A bare 0x has
    // no digits after it, so it falls to the octal branch, where the x is rejected.
    if (hex_prefix && text.size() > 2) {
      base = 16;
      text.remove_prefix(2);
    } else if (text[0] == '0') {
      base = 8;
      // For a plain 0 this leaves no digits; the loop is skipped and the result is 0 with success.
      text.remove_prefix(1);
    } else {
      base = 10;
    }
  } else if (base == 16) {
    if (hex_prefix) text.remove_prefix(2);
  } else if (base < 2 || base > 36) {
    return false;
  }
  constexpr Int kMax = std::numeric_limits<Int>::max();
  constexpr Int kMin = std::numeric_limits<Int>::min();
  Int result = 0;
  for (char c : text) {
    int digit = DigitValue(c);
    // Junk ends the parse but keeps the digits before it: 12ab in base 10 sets 12 and returns
    // false.
    if (digit >= base) {
      *value = result;
      return false;
    }
    if (!negative) {
      // Tests before multiplying, since signed overflow is undefined. For int32_t in base 10 with
      // 214748364 so far, digit 7 passes because (2147483647 - 7) / 10 is 214748364; digit 8 gives
      // 214748363 and clamps.
      if (result > (kMax - digit) / base) {
        *value = kMax;
        return false;
      }
      result = result * base + digit;
    } else {
      // Negative numbers are accumulated below zero, so the minimum is reachable although its
      // magnitude exceeds the maximum: after -214748364, digit 8 is accepted and digit 9 clamps.
      if (result < (kMin + digit) / base) {
        *value = kMin;
        return false;
      }
      result = result * base - digit;
    }
  }
  *value = result;
  return true;
}

}  // namespace

bool safe_strto32_base(std::string_view text, int32_t* value, int base) {
  return SafeStrToInt(text, value, base);
}

bool safe_strto64_base(std::string_view text, int64_t* value, int base) {
  return SafeStrToInt(text, value, base);
}

ptrdiff_t Find(std::string_view text, std::string_view needle, size_t start) {
  // A start beyond the end of the text finds nothing and gives -1; an empty needle matches at
  // start itself.
  size_t position = text.find(needle, start);
  return position == std::string_view::npos ? -1 : static_cast<ptrdiff_t>(position);
}

}  // namespace ostra
