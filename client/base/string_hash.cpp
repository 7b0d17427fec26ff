/*
 * Computes a 64-bit hash of a byte string, choosing a routine by length: up to 16, 32 or 64 bytes
 * are covered by a few loads that may overlap, and longer input passes through a loop of 64-byte
 * blocks with a final round over the last 64 bytes. The result depends on the exact order of the
 * steps and on the constants, so changing either changes the hashes.
 */
#include "client/base/string_hash.h"

#include <cstring>
#include <utility>

namespace brannic {

namespace {

constexpr uint64_t kK0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t kK1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t kK2 = 0x9ae16a3b2f90404fULL;

// Little-endian loads; this machine is little-endian like the devices.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  // Copied with memcpy because the offsets used here need not be aligned.
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Rotate(uint64_t v, int shift) {
  // Rotates right; shift 0 is handled apart because shifting a 64-bit value by 64 is undefined.
  return shift == 0 ? v : (v >> shift) | (v << (64 - shift));
}

inline uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }

// Folds two words into one. The xor-shifts carry high bits down, which multiplication alone cannot
// do, as it moves influence only upwards.
inline uint64_t Mix16(uint64_t u, uint64_t v, uint64_t mul) {
  uint64_t a = (u ^ v) * mul;
  a ^= a >> 47;
  uint64_t b = (v ^ a) * mul;
  b ^= b >> 47;
  return b * mul;
}

// Mixes 32 bytes at p into two running words and returns both as the new state.
inline std::pair<uint64_t, uint64_t> Weak32(const uint8_t* p, uint64_t a, uint64_t b) {
  uint64_t w = Load64(p), x = Load64(p + 8), y = Load64(p + 16), z = Load64(p + 24);
  a += w;
  b = Rotate(b + a + z, 21);
  uint64_t c = a;
  a += x + y;
  b += Rotate(a, 44);
  return {a + z, b + c};
}

uint64_t HashUpTo16(const uint8_t* s, size_t n) {
  if (n >= 8) {
    // The length enters through the multiplier. Adding an even number keeps it odd, so multiplying
    // by it loses no bits.
    uint64_t mul = kK2 + n * 2;
    uint64_t a = Load64(s) + kK2;
    // The last 8 bytes, overlapping the first load for lengths below 16: with n = 10 the loads
    // cover bytes 0-7 and 2-9.
    uint64_t b = Load64(s + n - 8);
    uint64_t c = Rotate(b, 37) * mul + a;
    uint64_t d = (Rotate(a, 25) + b) * mul;
    return Mix16(c, d, mul);
  }
  if (n >= 4) {
    uint64_t mul = kK2 + n * 2;
    // Load32 returns 64 bits, so the shift by 3 drops nothing.
    return Mix16(n + (Load32(s) << 3), Load32(s + n - 4), mul);
  }
  if (n > 0) {
    // First, middle and last byte cover lengths 1 to 3: for n = 2 these are bytes 0, 1 and 1.
    uint8_t a = s[0], b = s[n >> 1], c = s[n - 1];
    uint32_t y = static_cast<uint32_t>(a) + (static_cast<uint32_t>(b) << 8);
    uint32_t z = static_cast<uint32_t>(n) + (static_cast<uint32_t>(c) << 2);
    return ShiftMix(y * kK2 ^ z * kK0) * kK2;
  }
  // Empty input gives a constant and does not read s.
  return kK2;
}

// Needs n >= 16 for its loads; at n = 17 they cover bytes 0-15 and 1-16.
uint64_t Hash17To32(const uint8_t* s, size_t n) {
  uint64_t mul = kK2 + n * 2;
  uint64_t a = Load64(s) * kK1;
  uint64_t b = Load64(s + 8);
  uint64_t c = Load64(s + n - 8) * mul;
  uint64_t d = Load64(s + n - 16) * kK2;
  return Mix16(Rotate(a + b, 43) + Rotate(c, 30) + d, a + Rotate(b + kK2, 18) + c, mul);
}

// Reads the first and the last 32 bytes, so every byte from 33 to 64 is covered, and feeds the
// result of a first mix into a second.
uint64_t Hash33To64(const uint8_t* s, size_t n) {
  uint64_t mul = kK2 + n * 2;
  uint64_t a = Load64(s) * kK2;
  uint64_t b = Load64(s + 8);
  uint64_t c = Load64(s + n - 8) * mul;
  uint64_t d = Load64(s + n - 16) * kK2;
  uint64_t y = Rotate(a + b, 43) + Rotate(c, 30) + d;
  uint64_t z = Mix16(y, a + Rotate(b + kK2, 18) + c, mul);
  uint64_t e = Load64(s + 16) * mul;
  uint64_t f = Load64(s + 24);
  uint64_t g = (y + Load64(s + n - 32)) * mul;
  uint64_t h = (z + Load64(s + n - 24)) * mul;
  return Mix16(Rotate(e + f, 43) + Rotate(g, 30) + h, e + Rotate(f + a, 18) + g, mul);
}

}  // namespace

uint64_t StringHash64(const void* bytes, size_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(bytes);
  if (n <= 16) return HashUpTo16(s, n);
  if (n <= 32) return Hash17To32(s, n);
  if (n <= 64) return Hash33To64(s, n);

  uint64_t x = 81 * kK2 + Load64(s);
  uint64_t y = 81 * kK1 + 113;
  uint64_t z = ShiftMix(y * kK2 + 113) * kK2;
  std::pair<uint64_t, uint64_t> v{0, 0}, w{0, 0};

  // The loop stops before the last 1 to 64 bytes: n = 128 gives one round and n = 129 gives two.
  // As n is at least 65 here, end lies past s and the do-while ends exactly on it.
  const uint8_t* end = s + ((n - 1) / 64) * 64;
  const uint8_t* p = s;
  do {
    x = Rotate(x + y + v.first + Load64(p + 8), 37) * kK1;
    y = Rotate(y + v.second + Load64(p + 48), 42) * kK1;
    x ^= w.second;
    y += v.first + Load64(p + 40);
    z = Rotate(z + w.first, 33) * kK1;
    v = Weak32(p, v.second * kK1, x + w.first);
    w = Weak32(p + 32, z + w.second, y + Load64(p + 16));
    std::swap(z, x);
    p += 64;
  } while (p != end);

  uint64_t mul = kK1 + ((z & 0xff) << 1);
  // The final round takes the last 64 bytes, rereading some already hashed unless n is a multiple
  // of 64; for n = 129 it starts at byte 65.
  p = s + n - 64;
  // Adds how far the input reaches into its last block: 0 for n = 65, 63 for n = 128.
  w.first += ((n - 1) & 63);
  v.first += w.first;
  w.first += v.first;
  x = Rotate(x + y + v.first + Load64(p + 8), 37) * mul;
  y = Rotate(y + v.second + Load64(p + 48), 42) * mul;
  x ^= w.second * 9;
  y += v.first * 9 + Load64(p + 40);
  z = Rotate(z + w.first, 33) * mul;
  v = Weak32(p, v.second * mul, x + w.first);
  w = Weak32(p + 32, z + w.second, y + Load64(p + 16));
  std::swap(z, x);
  return Mix16(Mix16(v.first, w.first, mul) + ShiftMix(y) * kK0 + z,
               Mix16(v.second, w.second, mul) + x, mul);
}

}  // namespace brannic
