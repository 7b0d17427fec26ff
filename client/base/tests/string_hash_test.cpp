#include "client/base/string_hash.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brannic {
namespace {

// A second implementation, written straight from the algorithm: byte-wise little-endian loads,
// one function per length bucket, no shared helpers with the library.
namespace plain {

const uint64_t K0 = 0xc3a5c85c97cb3127ULL;
const uint64_t K1 = 0xb492b66fbe98f273ULL;
const uint64_t K2 = 0x9ae16a3b2f90404fULL;

uint64_t L64(const std::vector<uint8_t>& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | s[at + i];
  return v;
}

uint64_t L32(const std::vector<uint8_t>& s, size_t at) {
  uint64_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | s[at + i];
  return v;
}

uint64_t Rot(uint64_t v, unsigned r) { return r == 0 ? v : (v >> r) | (v << (64 - r)); }

uint64_t Mix16(uint64_t u, uint64_t v, uint64_t mul) {
  uint64_t a = (u ^ v) * mul;
  a = a ^ (a >> 47);
  uint64_t b = (v ^ a) * mul;
  b = b ^ (b >> 47);
  return b * mul;
}

struct Pair {
  uint64_t first, second;
};

Pair Weak32(const std::vector<uint8_t>& s, size_t p, uint64_t a, uint64_t b) {
  uint64_t w = L64(s, p), x = L64(s, p + 8), y = L64(s, p + 16), z = L64(s, p + 24);
  a = a + w;
  b = Rot(b + a + z, 21);
  uint64_t c = a;
  a = a + x + y;
  b = b + Rot(a, 44);
  return {a + z, b + c};
}

uint64_t Hash(const std::vector<uint8_t>& s) {
  const uint64_t n = s.size();
  if (n == 0) return K2;
  if (n <= 3) {
    uint32_t y = static_cast<uint32_t>(s[0]) + (static_cast<uint32_t>(s[n >> 1]) << 8);
    uint32_t z = static_cast<uint32_t>(n) + (static_cast<uint32_t>(s[n - 1]) << 2);
    uint64_t h = (uint64_t{y} * K2) ^ (uint64_t{z} * K0);
    return (h ^ (h >> 47)) * K2;
  }
  const uint64_t mul = K2 + 2 * n;
  if (n <= 7) return Mix16(n + (L32(s, 0) << 3), L32(s, n - 4), mul);
  if (n <= 16) {
    uint64_t a = L64(s, 0) + K2;
    uint64_t b = L64(s, n - 8);
    uint64_t c = Rot(b, 37) * mul + a;
    uint64_t d = (Rot(a, 25) + b) * mul;
    return Mix16(c, d, mul);
  }
  if (n <= 32) {
    uint64_t a = L64(s, 0) * K1;
    uint64_t b = L64(s, 8);
    uint64_t c = L64(s, n - 8) * mul;
    uint64_t d = L64(s, n - 16) * K2;
    return Mix16(Rot(a + b, 43) + Rot(c, 30) + d, a + Rot(b + K2, 18) + c, mul);
  }
  if (n <= 64) {
    uint64_t a = L64(s, 0) * K2;
    uint64_t b = L64(s, 8);
    uint64_t c = L64(s, n - 8) * mul;
    uint64_t d = L64(s, n - 16) * K2;
    uint64_t y = Rot(a + b, 43) + Rot(c, 30) + d;
    uint64_t z = Mix16(y, a + Rot(b + K2, 18) + c, mul);
    uint64_t e = L64(s, 16) * mul;
    uint64_t f = L64(s, 24);
    uint64_t g = (y + L64(s, n - 32)) * mul;
    uint64_t h = (z + L64(s, n - 24)) * mul;
    return Mix16(Rot(e + f, 43) + Rot(g, 30) + h, e + Rot(f + a, 18) + g, mul);
  }
  uint64_t x = 81 * K2 + L64(s, 0);
  uint64_t y = 81 * K1 + 113;
  uint64_t zz = y * K2 + 113;
  uint64_t z = (zz ^ (zz >> 47)) * K2;
  Pair v{0, 0}, w{0, 0};
  const size_t blocks_end = ((n - 1) / 64) * 64;
  for (size_t p = 0; p < blocks_end; p += 64) {
    x = Rot(x + y + v.first + L64(s, p + 8), 37) * K1;
    y = Rot(y + v.second + L64(s, p + 48), 42) * K1;
    x = x ^ w.second;
    y = y + v.first + L64(s, p + 40);
    z = Rot(z + w.first, 33) * K1;
    v = Weak32(s, p, v.second * K1, x + w.first);
    w = Weak32(s, p + 32, z + w.second, y + L64(s, p + 16));
    uint64_t t = x;
    x = z;
    z = t;
  }
  uint64_t m = K1 + ((z & 0xff) << 1);
  size_t p = n - 64;
  w.first = w.first + ((n - 1) & 63);
  v.first = v.first + w.first;
  w.first = w.first + v.first;
  x = Rot(x + y + v.first + L64(s, p + 8), 37) * m;
  y = Rot(y + v.second + L64(s, p + 48), 42) * m;
  x = x ^ (w.second * 9);
  y = y + v.first * 9 + L64(s, p + 40);
  z = Rot(z + w.first, 33) * m;
  v = Weak32(s, p, v.second * m, x + w.first);
  w = Weak32(s, p + 32, z + w.second, y + L64(s, p + 16));
  uint64_t t = x;
  x = z;
  z = t;
  return Mix16(Mix16(v.first, w.first, m) + (y ^ (y >> 47)) * K0 + z,
               Mix16(v.second, w.second, m) + x, m);
}

}  // namespace plain

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

uint64_t Library(const std::vector<uint8_t>& bytes) {
  return StringHash64(bytes.data(), bytes.size());
}

TEST(StringHash64Test, EmptyStringGivesTheThirdConstant) {
  EXPECT_EQ(StringHash64("", 0), 0x9ae16a3b2f90404fULL);
  EXPECT_EQ(StringHash64(nullptr, 0), 0x9ae16a3b2f90404fULL);
}

TEST(StringHash64Test, EveryLengthBucketMatchesThePlainImplementation) {
  const size_t lengths[] = {1, 2, 3, 4, 7, 8, 16, 17, 32, 33, 64, 65, 127, 128, 129, 200, 1000};
  for (size_t n : lengths) {
    for (uint8_t seed : {1, 2, 3}) {
      std::vector<uint8_t> bytes = Bytes(n, seed);
      EXPECT_EQ(Library(bytes), plain::Hash(bytes)) << "length " << n;
    }
  }
}

TEST(StringHash64Test, EveryLengthUpTo300MatchesAndDiffers) {
  std::vector<uint64_t> seen;
  for (size_t n = 0; n <= 300; ++n) {
    std::vector<uint8_t> bytes = Bytes(n, 9);
    uint64_t hash = Library(bytes);
    ASSERT_EQ(hash, plain::Hash(bytes)) << "length " << n;
    seen.push_back(hash);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(StringHash64Test, HighBytesAreUnsigned) {
  for (size_t n : {3u, 7u, 16u, 65u}) {
    std::vector<uint8_t> high(n, 0xF0);
    EXPECT_EQ(Library(high), plain::Hash(high));
    std::vector<uint8_t> low(n, 0x70);
    EXPECT_NE(Library(high), Library(low));
  }
}

TEST(StringHash64Test, UnalignedInputGivesTheSameValue) {
  std::vector<uint8_t> bytes = Bytes(200, 4);
  std::vector<uint8_t> shifted(bytes.size() + 3);
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 3);
  EXPECT_EQ(StringHash64(shifted.data() + 3, bytes.size()), Library(bytes));
}

TEST(StringHash64Test, PinnedValuesOfKnownText) {
  // Stored query keys depend on these; both implementations above agree on them.
  const std::pair<std::string, uint64_t> cases[] = {
      {"a", 0xb3454265b6df75e3ULL},
      {"abc", 0x24a5b3a074e7f369ULL},
      {"abcd", 0x1a5502de4a1f8101ULL},
      {"hello, w", 0xc10de2df1b23d337ULL},
      {"0123456789abcdef", 0x54b961e5dc834067ULL},
      {std::string(65, 'z'), 0x732f393fa3e7df35ULL},
      {std::string(128, '\x80'), 0xf2743842759929e8ULL},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(StringHash64(text.data(), text.size()), expected) << text.size();
    EXPECT_EQ(plain::Hash(std::vector<uint8_t>(text.begin(), text.end())), expected);
  }
}

}  // namespace
}  // namespace brannic
