// Real UTF-8 <-> UTF-16. Java's own "modified UTF-8" (NUL as two bytes, supplementary
// characters as two three-byte surrogates) never appears: strings cross JNI as UTF-16.
#include "zxjni/CoreClasses.h"

namespace velkor::jni::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one scalar value at `i` (advancing it); invalid input gives U+FFFD and one byte.
char32_t decode(const unsigned char* s, std::size_t size, std::size_t& i) {
  // Requires i < size; the caller's loop condition ensures it.
  unsigned char lead = s[i];
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    // A smaller second byte would be an overlong form of a value below 0x800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    // F0 90 begins at U+10000 and F4 8F ends at U+10FFFF; outside these bounds the form is
    // overlong or past the Unicode range.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  // The length test comes first so that s[i + 1] is not read past the end. A cut-off E2 82 gives
  // two U+FFFD, one for each byte.
  if (i + length > size || s[i + 1] < low || s[i + 1] > high) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (!continuation(s[i + k])) {
      // Skips the valid prefix but not the offending byte, which is decoded next: E2 82 41 gives
      // one U+FFFD, then 'A'.
      i += k;
      return kReplacement;
    }
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (s[i + k] & 0x3F);
  }
  i += length;
  return value;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::u16string utf8ToUtf16(const char* text, std::size_t size) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one unit: four bytes make at most a pair.
  out.reserve(size);
  auto* s = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < size;) {
    char32_t c = decode(s, size, i);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper and lower ten bits give D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf16ToUtf8(const char16_t* text, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    char32_t c = text[i];
    // A high surrogate at the very end fails the i + 1 test and becomes U+FFFD below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    append(out, c);
  }
  return out;
}

std::string readJavaString(JNIEnv* env, jstring text) {
  jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  // Copies the units into our own buffer, so there is nothing to release afterwards.
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  return utf16ToUtf8(units.data(), units.size());
}

}  // namespace velkor::jni::detail
