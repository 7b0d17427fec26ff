// SpookyHash V2, Bob Jenkins' published 128-bit non-cryptographic hash, bit for bit: cache
// keys and stored file names are made from it, so its results must never change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wemble/WembleExport.h"

namespace wemble::hash {

class WEMBLE_EXPORT SpookyHashV2 {
 public:
  // Hashes `length` bytes. On entry *hash1 and *hash2 are the two 64-bit seeds; on return they
  // hold the two halves of the hash.
  static void Hash128(const void* message, std::size_t length, uint64_t* hash1, uint64_t* hash2);
  // The first half of Hash128 with both seeds `seed`.
  static uint64_t Hash64(const void* message, std::size_t length, uint64_t seed);
  // The low 32 bits of the first half of Hash128 with both seeds `seed`.
  static uint32_t Hash32(const void* message, std::size_t length, uint32_t seed);
};

}  // namespace wemble::hash
