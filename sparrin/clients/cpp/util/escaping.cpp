/*
 * Turns a byte string into percent-escaped text. Both public functions run the one Escape loop and
 * differ only in the test that picks the bytes to escape.
 */
#include "sparrin/clients/cpp/util/escaping.h"

#include <cstring>

namespace sparrin::client {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kUrlReserved[] = "!#$%&'()*+,/:;=?@[]";

bool OutsidePrintable(unsigned char byte) { return byte < 33 || byte > 126; }

// Works byte by byte with no notion of characters or of earlier escapes, so "%20" passed to
// EscapeForUrl becomes "%2520".
template <typename MustEscape>
std::string Escape(std::string_view text, MustEscape must_escape) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (must_escape(byte)) {
      out.push_back('%');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0x0f]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string EscapeForUrl(std::string_view text) {
  return Escape(text, [](unsigned char byte) {
    // strchr also matches the terminating NUL, but byte 0 is already caught by OutsidePrintable.
    return OutsidePrintable(byte) || std::strchr(kUrlReserved, byte) != nullptr;
  });
}

std::string EscapeReserved(std::string_view text) { return Escape(text, OutsidePrintable); }

}  // namespace sparrin::client
