// A fast hash of the short strings records are keyed and named by, for the store's own tables
// (not for anything kept or compared across processes).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velkor::mobile::graphstore::util {

inline uint64_t mixBits(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

inline uint64_t hashKey(std::string_view key) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = (h ^ mixBits(word)) * 0x9E3779B97F4A7C15ull;
  }
  uint64_t tail = 0;
  for (size_t shift = 0; i < key.size(); ++i, shift += 8) {
    tail |= static_cast<uint64_t>(static_cast<unsigned char>(key[i])) << shift;
  }
  return mixBits(h ^ tail);
}

}  // namespace velkor::mobile::graphstore::util
