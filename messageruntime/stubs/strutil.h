// The runtime's string toolbox: C escaping, locale-independent number formatting that reads
// back exactly, splitting, stripping, overflow-safe parsing and the UTF-8 check. The descriptor
// and text-format code print and parse values with it; the wire format uses the UTF-8 check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morrin {
namespace protobuf {

// Escaping with octal escapes ("\\001"); Utf8Safe leaves bytes of 0x80 and above unchanged.
std::string CEscape(const std::string& src);
std::string Utf8SafeCEscape(const std::string& src);
// Hexadecimal escapes ("\\x01") instead of octal ones.
std::string CHexEscape(const std::string& src);
// The core: bytes written to dest (NUL-terminated), or -1 when dest_len is too small.
int CEscapeInternal(const char* src, int src_len, char* dest, int dest_len, bool use_hex,
                    bool utf8_safe);

// Unescapes into dest (which may equal source); returns the new length.
int UnescapeCEscapeSequences(const char* source, char* dest);
std::string UnescapeCEscapeString(const std::string& src);

// Decimal, written backwards from the end of a buffer of these sizes; returns the first char.
constexpr int kFastInt32ToBufferSize = 12;
constexpr int kFastInt64ToBufferSize = 22;
char* FastInt32ToBuffer(int32_t i, char* buffer);
char* FastInt64ToBuffer(int64_t i, char* buffer);

// Decimal from the start, NUL-terminated; returns the position of the NUL.
char* FastUInt32ToBufferLeft(uint32_t u, char* buffer);
char* FastInt32ToBufferLeft(int32_t i, char* buffer);
char* FastUInt64ToBufferLeft(uint64_t u, char* buffer);
char* FastInt64ToBufferLeft(int64_t i, char* buffer);

std::string SimpleItoa(int i);
std::string SimpleItoa(unsigned int i);
std::string SimpleItoa(long long i);
std::string SimpleItoa(unsigned long long i);
std::string SimpleItoa(long i);
std::string SimpleItoa(unsigned long i);

// Shortest text that reads back to the same value.
constexpr int kDoubleToBufferSize = 32;
constexpr int kFloatToBufferSize = 24;
char* DoubleToBuffer(double value, char* buffer);
char* FloatToBuffer(float value, char* buffer);
std::string SimpleDtoa(double value);
std::string SimpleFtoa(float value);

// A piece of StrCat: decimal, or lowercase hexadecimal padded with zeros to a minimum width.
struct Hex {
  explicit Hex(uint64_t v, int width = 1) : value(v), min_width(width) {}
  uint64_t value;
  int min_width;
};

class AlphaNum {
 public:
  AlphaNum(int i);                                   // NOLINT(runtime/explicit)
  AlphaNum(const char* c_str) : piece_(c_str) {}     // NOLINT(runtime/explicit)
  AlphaNum(const std::string& str) : piece_(str) {}  // NOLINT(runtime/explicit)
  AlphaNum(Hex hex);                                 // NOLINT(runtime/explicit)
  const std::string& piece() const { return piece_; }

 private:
  std::string piece_;
};

std::string StrCat(const AlphaNum& a, const AlphaNum& b);
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c);
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c, const AlphaNum& d);

// Splits on any of the delimiter characters, dropping empty pieces; appends to result.
void SplitStringUsing(const std::string& full, const char* delimiters,
                      std::vector<std::string>* result);

// Removes leading and trailing ASCII white space.
void StripWhitespace(std::string* str);

// Decimal parse with optional sign and surrounding spaces; false on overflow (value clamped)
// or on a non-digit (value parsed so far).
bool safe_strto32(const std::string& str, int32_t* value);

bool HasPrefixString(const std::string& str, const std::string& prefix);

// The value with its bytes in big-endian order.
uint32_t ghtonl(uint32_t x);

// h = 5 * h + byte over the bytes up to the NUL.
struct CStringHash {
  size_t operator()(const char* str) const;
};

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool IsStructurallyValidUTF8(const char* buf, int len);
inline bool IsStructurallyValidUTF8(const std::string& str) {
  return IsStructurallyValidUTF8(str.data(), static_cast<int>(str.size()));
}

}  // namespace protobuf
}  // namespace morrin
