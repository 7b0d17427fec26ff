/*
 * Checks SpookyHashV2 against a fixed table for lengths 0 to 63, then checks that longer inputs
 * hash the same from a shifted address, change with their last byte and depend on the seed.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "wemble/hash/SpookyHashV2.h"

namespace wemble::hash {
namespace {

// The reference values published with SpookyHash V2: Hash32 with seed 0 of the buffers
// {128, 129, ...} of lengths 0, 1, 2, ...
const uint32_t kExpected[] = {
    0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf, 0x8223b279, 0x5bcb315e, 0x53fe88a1, 0xf9f1a233,
    0xee193982, 0x54f86f29, 0xc8772d36, 0x9ed60886, 0x5f23d1da, 0x1ed9f474, 0xf2ef0c89, 0x83ec01f9,
    0xf274736c, 0x7e9ac0df, 0xc7aed250, 0xb1015811, 0xe23470f5, 0x48ac20c4, 0xe2ab3cd5, 0x608f8363,
    0xd0639e68, 0xc4e8e7ab, 0x863c7c5b, 0x4ea63579, 0x99ae8622, 0x170c658b, 0x149ba493, 0x027bca7c,
    0xe5cfc8b6, 0xce01d9d7, 0x11103330, 0x5d1f5ed4, 0xca720ecb, 0xef408aec, 0x733b90ec, 0x855737a6,
    0x9856c65f, 0x647411f7, 0x50777c74, 0xf0f1a8b7, 0x9d7e55a5, 0xc68dd371, 0xfc1af2cc, 0x75728d0a,
    0x390e5fdc, 0xf389b84c, 0xfb0ccf23, 0xc95bad0e, 0x5b1cb85a, 0x6bdae14f, 0x6deb4626, 0x93047034,
    0x6f3266c6, 0xf529c3bd, 0x396322e7, 0x3777d042, 0x1cd6a5a2, 0x197b402e, 0xc28d0d2b, 0x09c1afb4,
};

TEST(SpookyHashV2Test, MatchesThePublishedReferenceValues) {
  std::vector<uint8_t> buffer;
  for (std::size_t length = 0; length < std::size(kExpected); ++length) {
    // Hashing comes before the append, so the buffer holds exactly length bytes, and the first
    // round hashes an empty vector.
    EXPECT_EQ(SpookyHashV2::Hash32(buffer.data(), length, 0), kExpected[length])
        << "length " << length;
    buffer.push_back(static_cast<uint8_t>(length + 128));
  }
}

TEST(SpookyHashV2Test, LongMessagesDependOnEveryByteAndNotOnAlignment) {
  // 192 bytes and more take the block form; check its tail handling and unaligned reads.
  std::vector<uint8_t> storage(1001);
  for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>(i * 7 + 3);
  // The lengths sit around multiples of 96: 192 and 288 are exact, 191 and 287 fall one short, and
  // 300 and 1000 leave remainders of 12 and 40.
  for (std::size_t length : {191u, 192u, 287u, 288u, 300u, 1000u}) {
    // Hash128 takes its seeds from these two variables and writes the hash over them, so each call
    // needs freshly set ones.
    uint64_t a1 = 0, a2 = 0;
    SpookyHashV2::Hash128(storage.data(), length, &a1, &a2);
    std::vector<uint8_t> shifted(storage.begin(), storage.begin() + length);
    shifted.insert(shifted.begin(), 0xAB);  // the same bytes at an odd address
    uint64_t b1 = 0, b2 = 0;
    SpookyHashV2::Hash128(shifted.data() + 1, length, &b1, &b2);
    EXPECT_EQ(a1, b1) << length;
    EXPECT_EQ(a2, b2) << length;
    EXPECT_NE(a1, a2) << length;

    // With one byte put in front, index length is the last byte of the message and not one past
    // it.
    shifted[length] ^= 1;  // the last byte
    uint64_t c1 = 0, c2 = 0;
    SpookyHashV2::Hash128(shifted.data() + 1, length, &c1, &c2);
    EXPECT_NE(c1, a1) << length;
    // With seed 0, Hash64 must equal the first half of the 128-bit hash.
    EXPECT_EQ(SpookyHashV2::Hash64(storage.data(), length, 0), a1);
  }
  uint64_t seeded1 = 1, seeded2 = 0;
  uint64_t plain1 = 0, plain2 = 0;
  SpookyHashV2::Hash128(storage.data(), 500, &seeded1, &seeded2);
  SpookyHashV2::Hash128(storage.data(), 500, &plain1, &plain2);
  EXPECT_NE(seeded1, plain1);
}

}  // namespace
}  // namespace wemble::hash
