#include "messageruntime/stubs/strutil.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morrin {
namespace protobuf {

namespace {

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Escaped length of one byte: 1 unchanged, 2 for a short escape, 4 for a numeric one.
int EscapedLength(unsigned char c, bool utf8_safe) {
  switch (c) {
    case '\n':
    case '\r':
    case '\t':
    case '"':
    case '\'':
    case '\\':
      return 2;
    default:
      if (c >= 0x20 && c < 0x7F) return 1;
      if (utf8_safe && c >= 0x80) return 1;
      return 4;
  }
}

std::string EscapeWith(const std::string& src, bool use_hex, bool utf8_safe) {
  size_t escaped = 0;
  for (unsigned char c : src) escaped += EscapedLength(c, utf8_safe);
  if (escaped == src.size()) return src;
  // Hexadecimal mode may escape a few more digits; give it the worst case.
  std::vector<char> dest(src.size() * 4 + 1);
  int written = CEscapeInternal(src.data(), static_cast<int>(src.size()), dest.data(),
                                static_cast<int>(dest.size()), use_hex, utf8_safe);
  return std::string(dest.data(), written < 0 ? 0 : written);
}

const char kTwoDigits[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes 1 to 9 digits of u < 10^9 (exactly `digits` of them when digits > 0).
char* WriteDigitsLeft(uint32_t u, char* buffer, int digits) {
  char local[10];
  int n = 0;
  do {
    local[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n < digits) local[n++] = '0';
  while (n > 0) *buffer++ = local[--n];
  return buffer;
}

// Replaces a locale's radix character by '.'.
void DelocalizeRadix(char* buffer) {
  if (strchr(buffer, '.') != nullptr) return;
  while (*buffer != '\0' && ((*buffer >= '0' && *buffer <= '9') || *buffer == '-' ||
                             *buffer == '+' || *buffer == 'e' || *buffer == 'E')) {
    ++buffer;
  }
  if (*buffer == '\0') return;
  *buffer = '.';
  ++buffer;
  // A multi-byte radix leaves further non-numeric bytes.
  char* end = buffer;
  while (*end != '\0' && !((*end >= '0' && *end <= '9') || *end == '-' || *end == '+' ||
                           *end == 'e' || *end == 'E')) {
    ++end;
  }
  if (end != buffer) memmove(buffer, end, strlen(end) + 1);
}

}  // namespace

int CEscapeInternal(const char* src, int src_len, char* dest, int dest_len, bool use_hex,
                    bool utf8_safe) {
  static const char kHex[] = "0123456789abcdef";
  int used = 0;
  bool last_hex_escape = false;
  for (const char* end = src + src_len; src < end; ++src) {
    if (dest_len - used < 2) return -1;
    unsigned char c = static_cast<unsigned char>(*src);
    bool is_hex_escape = false;
    switch (c) {
      case '\n':
        dest[used++] = '\\';
        dest[used++] = 'n';
        break;
      case '\r':
        dest[used++] = '\\';
        dest[used++] = 'r';
        break;
      case '\t':
        dest[used++] = '\\';
        dest[used++] = 't';
        break;
      case '"':
      case '\'':
      case '\\':
        dest[used++] = '\\';
        dest[used++] = static_cast<char>(c);
        break;
      default:
        if ((!utf8_safe || c < 0x80) &&
            (c < 0x20 || c >= 0x7F || (last_hex_escape && IsHexDigit(static_cast<char>(c))))) {
          if (dest_len - used < 4) return -1;
          if (use_hex) {
            dest[used++] = '\\';
            dest[used++] = 'x';
            dest[used++] = kHex[c >> 4];
            dest[used++] = kHex[c & 0xF];
            is_hex_escape = true;
          } else {
            dest[used++] = '\\';
            dest[used++] = static_cast<char>('0' + (c >> 6));
            dest[used++] = static_cast<char>('0' + ((c >> 3) & 7));
            dest[used++] = static_cast<char>('0' + (c & 7));
          }
        } else {
          dest[used++] = static_cast<char>(c);
        }
    }
    last_hex_escape = is_hex_escape;
  }
  if (dest_len - used < 1) return -1;
  dest[used] = '\0';
  return used;
}

std::string CEscape(const std::string& src) { return EscapeWith(src, false, false); }
std::string Utf8SafeCEscape(const std::string& src) { return EscapeWith(src, false, true); }
std::string CHexEscape(const std::string& src) { return EscapeWith(src, true, false); }

int UnescapeCEscapeSequences(const char* source, char* dest) {
  char* d = dest;
  const char* p = source;
  while (*p != '\0') {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    ++p;
    if (*p == '\0') break;
    switch (*p) {
      case 'a':
        *d++ = '\a';
        break;
      case 'b':
        *d++ = '\b';
        break;
      case 'f':
        *d++ = '\f';
        break;
      case 'n':
        *d++ = '\n';
        break;
      case 'r':
        *d++ = '\r';
        break;
      case 't':
        *d++ = '\t';
        break;
      case 'v':
        *d++ = '\v';
        break;
      case '\\':
        *d++ = '\\';
        break;
      case '?':
        *d++ = '?';
        break;
      case '\'':
        *d++ = '\'';
        break;
      case '"':
        *d++ = '"';
        break;
      case 'x':
      case 'X': {
        if (!IsHexDigit(p[1])) break;
        unsigned int ch = 0;
        while (IsHexDigit(p[1])) ch = (ch << 4) + HexDigitValue(*++p);
        *d++ = static_cast<char>(ch & 0xFF);
        break;
      }
      default:
        if (IsOctalDigit(*p)) {
          unsigned int ch = *p - '0';
          if (IsOctalDigit(p[1])) ch = ch * 8 + *++p - '0';
          if (IsOctalDigit(p[1])) ch = ch * 8 + *++p - '0';
          *d++ = static_cast<char>(ch & 0xFF);
        }
        break;
    }
    ++p;
  }
  *d = '\0';
  return static_cast<int>(d - dest);
}

std::string UnescapeCEscapeString(const std::string& src) {
  std::vector<char> dest(src.size() + 1);
  int len = UnescapeCEscapeSequences(src.c_str(), dest.data());
  return std::string(dest.data(), len);
}

char* FastInt32ToBuffer(int32_t i, char* buffer) {
  char* p = buffer + kFastInt32ToBufferSize - 1;
  *p = '\0';
  uint32_t u = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (i < 0) *--p = '-';
  return p;
}

char* FastInt64ToBuffer(int64_t i, char* buffer) {
  char* p = buffer + kFastInt64ToBufferSize - 1;
  *p = '\0';
  uint64_t u = i < 0 ? 0ull - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (i < 0) *--p = '-';
  return p;
}

char* FastUInt32ToBufferLeft(uint32_t u, char* buffer) {
  // Two digits at a time, the digit count chosen by powers of ten.
  int digits = 1;
  for (uint64_t limit = 10; digits < 10 && u >= limit; limit *= 10) ++digits;
  char* end = buffer + digits;
  char* p = end;
  while (u >= 100) {
    uint32_t two = u % 100;
    u /= 100;
    p -= 2;
    memcpy(p, kTwoDigits + 2 * two, 2);
  }
  if (u >= 10) {
    p -= 2;
    memcpy(p, kTwoDigits + 2 * u, 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  *end = '\0';
  return end;
}

char* FastInt32ToBufferLeft(int32_t i, char* buffer) {
  uint32_t u = static_cast<uint32_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    u = 0u - u;
  }
  return FastUInt32ToBufferLeft(u, buffer);
}

char* FastUInt64ToBufferLeft(uint64_t u, char* buffer) {
  if (u <= UINT32_MAX) return FastUInt32ToBufferLeft(static_cast<uint32_t>(u), buffer);
  // Nine-digit groups.
  constexpr uint64_t kGroup = 1000000000;
  uint32_t low = static_cast<uint32_t>(u % kGroup);
  u /= kGroup;
  if (u >= kGroup) {
    uint32_t mid = static_cast<uint32_t>(u % kGroup);
    u /= kGroup;
    buffer = WriteDigitsLeft(static_cast<uint32_t>(u), buffer, 0);
    buffer = WriteDigitsLeft(mid, buffer, 9);
  } else {
    buffer = WriteDigitsLeft(static_cast<uint32_t>(u), buffer, 0);
  }
  buffer = WriteDigitsLeft(low, buffer, 9);
  *buffer = '\0';
  return buffer;
}

char* FastInt64ToBufferLeft(int64_t i, char* buffer) {
  uint64_t u = static_cast<uint64_t>(i);
  if (i < 0) {
    *buffer++ = '-';
    u = 0ull - u;
  }
  return FastUInt64ToBufferLeft(u, buffer);
}

std::string SimpleItoa(int i) {
  char buffer[kFastInt64ToBufferSize];
  return std::string(buffer, FastInt32ToBufferLeft(i, buffer));
}
std::string SimpleItoa(unsigned int i) {
  char buffer[kFastInt64ToBufferSize];
  return std::string(buffer, FastUInt32ToBufferLeft(i, buffer));
}
std::string SimpleItoa(long long i) {
  char buffer[kFastInt64ToBufferSize];
  return std::string(buffer, FastInt64ToBufferLeft(i, buffer));
}
std::string SimpleItoa(unsigned long long i) {
  char buffer[kFastInt64ToBufferSize];
  return std::string(buffer, FastUInt64ToBufferLeft(i, buffer));
}
std::string SimpleItoa(long i) { return SimpleItoa(static_cast<long long>(i)); }
std::string SimpleItoa(unsigned long i) { return SimpleItoa(static_cast<unsigned long long>(i)); }

char* DoubleToBuffer(double value, char* buffer) {
  if (value > DBL_MAX) {
    strcpy(buffer, "inf");
    return buffer;
  }
  if (value < -DBL_MAX) {
    strcpy(buffer, "-inf");
    return buffer;
  }
  if (std::isnan(value)) {
    strcpy(buffer, "nan");
    return buffer;
  }
  snprintf(buffer, kDoubleToBufferSize, "%.*g", DBL_DIG, value);
  if (strtod(buffer, nullptr) != value) {
    snprintf(buffer, kDoubleToBufferSize, "%.*g", DBL_DIG + 2, value);
  }
  DelocalizeRadix(buffer);
  return buffer;
}

char* FloatToBuffer(float value, char* buffer) {
  if (value > FLT_MAX) {
    strcpy(buffer, "inf");
    return buffer;
  }
  if (value < -FLT_MAX) {
    strcpy(buffer, "-inf");
    return buffer;
  }
  if (std::isnan(value)) {
    strcpy(buffer, "nan");
    return buffer;
  }
  snprintf(buffer, kFloatToBufferSize, "%.*g", FLT_DIG, static_cast<double>(value));
  char* end = nullptr;
  errno = 0;
  float parsed = strtof(buffer, &end);
  if (*end != '\0' || errno == ERANGE || parsed != value) {
    snprintf(buffer, kFloatToBufferSize, "%.*g", FLT_DIG + 3, static_cast<double>(value));
  }
  DelocalizeRadix(buffer);
  return buffer;
}

std::string SimpleDtoa(double value) {
  char buffer[kDoubleToBufferSize];
  return DoubleToBuffer(value, buffer);
}

std::string SimpleFtoa(float value) {
  char buffer[kFloatToBufferSize];
  return FloatToBuffer(value, buffer);
}

AlphaNum::AlphaNum(int i) {
  char buffer[kFastInt32ToBufferSize];
  piece_ = FastInt32ToBuffer(i, buffer);
}

AlphaNum::AlphaNum(Hex hex) {
  static const char kHexDigits[] = "0123456789abcdef";
  char buffer[32];
  char* end = buffer + sizeof(buffer);
  char* p = end;
  uint64_t value = hex.value;
  do {
    *--p = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  int width = hex.min_width > 16 ? 16 : hex.min_width;
  while (end - p < width) *--p = '0';
  piece_.assign(p, end);
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b) { return a.piece() + b.piece(); }
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c) {
  return a.piece() + b.piece() + c.piece();
}
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c, const AlphaNum& d) {
  return a.piece() + b.piece() + c.piece() + d.piece();
}

void SplitStringUsing(const std::string& full, const char* delimiters,
                      std::vector<std::string>* result) {
  size_t begin = full.find_first_not_of(delimiters);
  while (begin != std::string::npos) {
    size_t end = full.find_first_of(delimiters, begin);
    if (end == std::string::npos) {
      result->push_back(full.substr(begin));
      return;
    }
    result->push_back(full.substr(begin, end - begin));
    begin = full.find_first_not_of(delimiters, end);
  }
}

void StripWhitespace(std::string* str) {
  static const char kWhitespace[] = " \t\n\v\f\r";
  size_t first = str->find_first_not_of(kWhitespace);
  if (first == std::string::npos) {
    str->clear();
    return;
  }
  size_t last = str->find_last_not_of(kWhitespace);
  *str = str->substr(first, last - first + 1);
}

bool safe_strto32(const std::string& str, int32_t* value) {
  *value = 0;
  size_t begin = 0;
  size_t end = str.size();
  while (begin < end && str[begin] == ' ') ++begin;
  while (end > begin && str[end - 1] == ' ') --end;
  if (begin >= end) return false;
  bool negative = false;
  if (str[begin] == '+' || str[begin] == '-') {
    negative = str[begin] == '-';
    ++begin;
    if (begin >= end) return false;
  }
  int64_t result = 0;
  for (size_t i = begin; i < end; ++i) {
    char c = str[i];
    if (c < '0' || c > '9') {
      *value = static_cast<int32_t>(negative ? -result : result);
      return false;
    }
    result = result * 10 + (c - '0');
    if (!negative && result > INT32_MAX) {
      *value = INT32_MAX;
      return false;
    }
    if (negative && -result < INT32_MIN) {
      *value = INT32_MIN;
      return false;
    }
  }
  *value = static_cast<int32_t>(negative ? -result : result);
  return true;
}

bool HasPrefixString(const std::string& str, const std::string& prefix) {
  return str.size() >= prefix.size() && str.compare(0, prefix.size(), prefix) == 0;
}

uint32_t ghtonl(uint32_t x) {
  union {
    uint32_t result;
    uint8_t bytes[4];
  } u;
  u.bytes[0] = static_cast<uint8_t>(x >> 24);
  u.bytes[1] = static_cast<uint8_t>(x >> 16);
  u.bytes[2] = static_cast<uint8_t>(x >> 8);
  u.bytes[3] = static_cast<uint8_t>(x);
  return u.result;
}

size_t CStringHash::operator()(const char* str) const {
  size_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p != 0; ++p) {
    h = 5 * h + *p;
  }
  return h;
}

namespace {

// UTF-8 automaton. States: 0 accept; 1 one continuation byte left; 2 two left; 3 three left;
// 4 after E0 (next A0..BF); 5 after ED (next 80..9F); 6 after F0 (next 90..BF); 7 after F4
// (next 80..8F); 8 reject.
enum Utf8State : uint8_t { kAccept = 0, kReject = 8 };

// Byte classes: 0 00..7F, 1 80..8F, 2 90..9F, 3 A0..BF, 4 C0..C1 and F5..FF, 5 C2..DF, 6 E0,
// 7 E1..EC and EE..EF, 8 ED, 9 F0, 10 F1..F3, 11 F4.
uint8_t ByteClass(uint8_t b) {
  if (b < 0x80) return 0;
  if (b < 0x90) return 1;
  if (b < 0xA0) return 2;
  if (b < 0xC0) return 3;
  if (b < 0xC2) return 4;
  if (b < 0xE0) return 5;
  if (b == 0xE0) return 6;
  if (b == 0xED) return 8;
  if (b < 0xF0) return 7;
  if (b == 0xF0) return 9;
  if (b < 0xF4) return 10;
  if (b == 0xF4) return 11;
  return 4;
}

struct Utf8Tables {
  uint8_t byte_class[256];
  uint8_t transition[9][12];
  Utf8Tables() {
    for (int b = 0; b < 256; ++b) byte_class[b] = ByteClass(static_cast<uint8_t>(b));
    for (auto& row : transition) {
      for (auto& cell : row) cell = kReject;
    }
    // From accept: lead bytes.
    transition[0][0] = 0;
    transition[0][5] = 1;
    transition[0][6] = 4;
    transition[0][7] = 2;
    transition[0][8] = 5;
    transition[0][9] = 6;
    transition[0][10] = 3;
    transition[0][11] = 7;
    // Plain continuation bytes.
    for (int c = 1; c <= 3; ++c) {
      transition[1][c] = 0;
      transition[2][c] = 1;
      transition[3][c] = 2;
    }
    transition[4][3] = 1;
    transition[5][1] = 1;
    transition[5][2] = 1;
    transition[6][2] = 2;
    transition[6][3] = 2;
    transition[7][1] = 2;
  }
};

}  // namespace

bool IsStructurallyValidUTF8(const char* buf, int len) {
  static const Utf8Tables tables;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(buf);
  const uint8_t* end = p + (len > 0 ? len : 0);
  uint8_t state = kAccept;
  while (p < end) {
    // Runs of ASCII are skipped eight bytes at a time once aligned.
    if (state == kAccept) {
      while (p < end && (reinterpret_cast<uintptr_t>(p) & 7) != 0 && *p < 0x80) ++p;
      while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        p += 8;
      }
      if (p >= end) break;
    }
    state = tables.transition[state][tables.byte_class[*p++]];
    if (state == kReject) return false;
  }
  return state == kAccept;
}

}  // namespace protobuf
}  // namespace morrin
