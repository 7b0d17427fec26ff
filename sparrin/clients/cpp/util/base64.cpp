/*
 * Decodes Base64 in one pass, gathering six bits a character and emitting a byte whenever eight
 * are pending. Base64Decode wraps that pass so a failure partway never leaves partial output with
 * the caller.
 */
#include "sparrin/clients/cpp/util/base64.h"

#include <cstdint>

#include "sparrin/clients/cpp/util/text.h"

namespace sparrin::client {
namespace {

constexpr int kNotBase64 = -1;

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotBase64;
}

bool Decode(std::string_view text, std::string* out) {
  uint32_t bits = 0;
  int pending_bits = 0;
  size_t sextets = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == '\0') break;
    if (IsAsciiSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int sextet = SextetOf(c);
    if (sextet == kNotBase64 || padding > 0) return false;
    ++sextets;
    // Older bits shift out of the top harmlessly, since at most 12 are pending here.
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    pending_bits += 6;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      out->push_back(static_cast<char>((bits >> pending_bits) & 0xff));
    }
  }
  // Two sextets need "==", three need "=", and one holds too few bits for a byte: "QUI=" has three
  // and gives "AB".
  size_t last_group = sextets % 4;
  if (last_group == 1) return false;
  if (padding > 0 && (last_group == 0 || padding != 4 - last_group)) return false;
  return true;
}

}  // namespace

bool Base64Decode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size() / 4 * 3 + 3);
  if (Decode(text, out)) return true;
  out->clear();
  return false;
}

}  // namespace sparrin::client
