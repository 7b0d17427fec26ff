// The map container: table growth, lists turning into trees, iteration, erasure and the key
// hashes.
#include "messageruntime/map.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/arena.h"

namespace morrin {
namespace protobuf {
namespace internal {

class MapTestPeer {
 public:
  template <typename K, typename V>
  static size_t Buckets(const Map<K, V>& map) {
    return map.elements_->num_buckets_;
  }
  template <typename K, typename V>
  static size_t BucketOf(const Map<K, V>& map, const K& key) {
    return map.elements_->BucketOf(key);
  }
  template <typename K, typename V>
  static bool IsTree(const Map<K, V>& map, size_t bucket) {
    return map.elements_->IsTree(bucket);
  }
  template <typename K, typename V>
  static const void* Entry(const Map<K, V>& map, size_t bucket) {
    return map.elements_->table_[bucket];
  }
};

namespace {

using Peer = MapTestPeer;

// The hash written out plainly, word by word, to check the runtime's transcription.
uint32_t PlainMurmur2(const std::vector<unsigned char>& bytes, uint32_t seed) {
  const uint32_t m = 0x5bd1e995u;
  uint32_t h = seed ^ static_cast<uint32_t>(bytes.size());
  size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    uint32_t k = 0;
    for (int j = 3; j >= 0; --j) k = (k << 8) | bytes[i + j];
    k = k * m;
    k = k ^ (k >> 24);
    k = k * m;
    h = (h * m) ^ k;
  }
  const size_t rest = bytes.size() - i;
  if (rest >= 3) h ^= static_cast<uint32_t>(bytes[i + 2]) << 16;
  if (rest >= 2) h ^= static_cast<uint32_t>(bytes[i + 1]) << 8;
  if (rest >= 1) {
    h ^= bytes[i];
    h = h * m;
  }
  h = h ^ (h >> 13);
  h = h * m;
  return h ^ (h >> 15);
}

TEST(MapHashTest, MurmurHash2AgreesWithAPlainTranscription) {
  std::vector<std::vector<unsigned char>> inputs = {
      {},
      {0x01},
      {0x01, 0x02},
      {0xff, 0x00, 0x7f},
      {1, 2, 3, 4},
      {1, 2, 3, 4, 5, 6, 7, 8},
      {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
  for (const auto& input : inputs) {
    for (uint32_t seed : {0u, 8u, 0x9747b28cu}) {
      EXPECT_EQ(MurmurHash2(input.data(), static_cast<int>(input.size()), seed),
                PlainMurmur2(input, seed))
          << input.size() << " bytes, seed " << seed;
    }
  }
  // 64-bit keys hash their 8 bytes (little-endian here) with the length as seed.
  const uint64_t key = 0x0102030405060708u;
  EXPECT_EQ(MapHash<uint64_t>()(key), PlainMurmur2({8, 7, 6, 5, 4, 3, 2, 1}, 8));
  EXPECT_EQ(MapHash<int64_t>()(-1), PlainMurmur2(std::vector<unsigned char>(8, 0xff), 8));
  // Small keys are their own hash; strings h = 5h + byte up to the first zero byte.
  EXPECT_EQ(MapHash<int32_t>()(-1), 0xffffffffu);
  EXPECT_EQ(MapHash<bool>()(true), 1u);
  EXPECT_EQ(MapHash<std::string>()("ab"), 5u * 'a' + 'b');
  EXPECT_EQ(MapHash<std::string>()(std::string("ab\0c", 4)), 5u * 'a' + 'b');
}

TEST(MapTest, TheSixthInsertDoublesEightBuckets) {
  Map<int32_t, int32_t> map;
  EXPECT_EQ(Peer::Buckets(map), 8u);
  for (int i = 0; i < 5; ++i) map[i] = i;
  EXPECT_EQ(Peer::Buckets(map), 8u);
  map[5] = 5;
  EXPECT_EQ(Peer::Buckets(map), 16u);
  // 12 = 16 * 12 / 16: the twelfth doubles again.
  for (int i = 6; i < 11; ++i) map[i] = i;
  EXPECT_EQ(Peer::Buckets(map), 16u);
  map[11] = 11;
  EXPECT_EQ(Peer::Buckets(map), 32u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(map[i], i);
  EXPECT_EQ(map.size(), 12u);
  // A second subscript of a key changes nothing.
  map[3] = 30;
  EXPECT_EQ(map.size(), 12u);
  EXPECT_EQ(map.find(3)->second, 30);
}

TEST(MapTest, ShrinksWhenEmptiedButNeverBelowEight) {
  Map<int32_t, int32_t> map;
  for (int i = 0; i < 100; ++i) map[i] = i;
  const size_t grown = Peer::Buckets(map);
  EXPECT_EQ(grown, 256u);
  for (int i = 0; i < 99; ++i) map.erase(i);
  EXPECT_EQ(Peer::Buckets(map), grown);  // erasing never resizes
  map[1000] = 1;                         // n = 2: shrinks on insert
  EXPECT_EQ(Peer::Buckets(map), 8u);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map[99], 99);
  EXPECT_EQ(map[1000], 1);
}

TEST(MapTest, NineKeysOfOneBucketPairBecomeOneTree) {
  Map<int32_t, std::string> map;
  // Keys 16 apart share a bucket in every table of up to 16 buckets, whatever the seed.
  std::vector<int32_t> keys;
  for (int i = 8; i >= 0; --i) keys.push_back(i * 16);
  for (int32_t key : keys) map[key] = std::to_string(key);
  ASSERT_EQ(Peer::Buckets(map), 16u);
  const size_t bucket = Peer::BucketOf(map, keys[0]);
  EXPECT_TRUE(Peer::IsTree(map, bucket));
  EXPECT_TRUE(Peer::IsTree(map, bucket ^ 1));
  EXPECT_EQ(Peer::Entry(map, bucket), Peer::Entry(map, bucket ^ 1));
  // A key of the partner bucket joins the same tree.
  int32_t partner = 0;
  while (Peer::BucketOf(map, partner) != (bucket ^ 1)) ++partner;
  map[partner] = "partner";

  std::vector<int32_t> visited;
  for (const auto& element : map) {
    visited.push_back(element.first);
    EXPECT_EQ(element.second, element.first == partner ? "partner" : std::to_string(element.first));
  }
  std::vector<int32_t> expected = {partner};
  for (int i = 0; i <= 8; ++i) expected.push_back(i * 16);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(visited, expected);  // each once, the tree in key order
  EXPECT_EQ(map.find(64)->second, "64");
  EXPECT_EQ(map.count(65), 0u);

  // Emptying the tree frees it and clears both entries.
  for (int32_t key : expected) EXPECT_EQ(map.erase(key), 1u);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(Peer::Entry(map, bucket), nullptr);
  EXPECT_EQ(Peer::Entry(map, bucket ^ 1), nullptr);
  EXPECT_EQ(map.begin(), map.end());
}

TEST(MapTest, IterationVisitsEveryElementOnceAcrossTreesAndLists) {
  Map<int64_t, int> map;
  std::map<int64_t, int> reference;
  for (int64_t i = 0; i < 500; ++i) {
    const int64_t key = i % 3 == 0 ? i * 1024 : -i;  // some buckets crowd, others not
    map[key] = static_cast<int>(i);
    reference[key] = static_cast<int>(i);
  }
  std::map<int64_t, int> seen;
  for (const auto& element : map) EXPECT_TRUE(seen.emplace(element.first, element.second).second);
  EXPECT_EQ(seen, reference);
  // Erasing every other element while iterating.
  bool drop = true;
  for (auto it = map.begin(); it != map.end();) {
    if (drop) {
      reference.erase(it->first);
      it = map.erase(it);
    } else {
      ++it;
    }
    drop = !drop;
  }
  seen.clear();
  for (const auto& element : map) seen.emplace(element.first, element.second);
  EXPECT_EQ(seen, reference);
  EXPECT_EQ(map.size(), reference.size());
}

TEST(MapTest, AnIteratorSurvivesGrowth) {
  Map<int32_t, int32_t> map;
  map[7] = 70;
  auto it = map.find(7);
  for (int i = 100; i < 200; ++i) map[i] = i;
  EXPECT_EQ(it->first, 7);
  EXPECT_EQ(it->second, 70);
  size_t after = 0;
  for (++it; it != map.end(); ++it) ++after;  // re-finds its bucket, then walks on
  EXPECT_LE(after, map.size() - 1);
}

TEST(MapTest, KeysEqualUpToAnEmbeddedZeroStayDistinct) {
  Map<std::string, int> map;
  const std::string a("key\0a", 5);
  const std::string b("key\0b", 5);
  map[a] = 1;
  map[b] = 2;
  map["key"] = 3;
  EXPECT_EQ(Peer::BucketOf(map, a), Peer::BucketOf(map, b));
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[a], 1);
  EXPECT_EQ(map[b], 2);
  EXPECT_EQ(map["key"], 3);
}

TEST(MapTest, OnAnArenaElementsAndNodesComeFromTheArena) {
  Arena arena;
  const uint64_t before = arena.SpaceUsed();
  Map<std::string, std::string>* map = Arena::Create<Map<std::string, std::string>>(&arena, &arena);
  for (int i = 0; i < 40; ++i)
    (*map)["a long key that will not fit inline " + std::to_string(i)] = "v";
  EXPECT_GT(arena.SpaceUsed(), before + 40 * sizeof(std::string));
  EXPECT_EQ(map->size(), 40u);
  map->erase("a long key that will not fit inline 3");
  EXPECT_EQ(map->count("a long key that will not fit inline 3"), 0u);
  map->clear();
  EXPECT_TRUE(map->empty());
  (*map)["again"] = "x";
  EXPECT_EQ(map->begin()->second, "x");
  // The arena runs the clean-ups (sanitizer build checks for leaks).
}

TEST(MapTest, AnArenaMapWithTreesGoesWithTheArena) {
  for (bool destroy_map_first : {false, true}) {
    auto arena = std::make_unique<Arena>();
    auto* map = Arena::Create<Map<int32_t, std::string>>(arena.get(), arena.get());
    for (int i = 0; i < 9; ++i) (*map)[i * 16] = std::string(40, 'v');  // one tree
    ASSERT_TRUE(Peer::IsTree(*map, Peer::BucketOf(*map, 0)));
    if (destroy_map_first) map->~Map();
    arena.reset();  // the sanitizer build checks the clean-ups touch nothing freed
  }
}

TEST(MapTest, CopyAndSwap) {
  Map<uint32_t, std::string> one;
  one[1] = "a";
  one[2] = "b";
  Map<uint32_t, std::string> two(one);
  two[3] = "c";
  EXPECT_EQ(one.size(), 2u);
  one.swap(two);
  EXPECT_EQ(one.size(), 3u);
  EXPECT_EQ(two.size(), 2u);
  Arena arena;
  Map<uint32_t, std::string> on_arena(&arena);
  on_arena[9] = "z";
  on_arena.swap(one);
  EXPECT_EQ(on_arena.size(), 3u);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(one[9], "z");
  EXPECT_EQ(on_arena.GetArena(), &arena);
}

}  // namespace
}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
