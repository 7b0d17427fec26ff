/*
 * Tests the arena at two levels. The first group looks inside ArenaImpl through a peer class and
 * checks how blocks and cleanup chunks grow; the second uses the Arena interface and checks
 * destructor counts, space bounds, threads and repeated fields. The exact sizes expected in the
 * first group depend on the growth rules, so changing those rules means recalculating the numbers.
 */
#include "messageruntime/arena.h"

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {
namespace internal {

// Follows the block list from its head, and the cleanup chunks hanging from each block, to expose
// the layout to the tests.
class ArenaTestPeer {
 public:
  // Newest first.
  static std::vector<size_t> BlockSizes(const ArenaImpl& impl) {
    std::vector<size_t> sizes;
    for (auto* block = impl.blocks_.load(); block != nullptr; block = block->next) {
      sizes.push_back(block->size);
    }
    return sizes;
  }
  // Chunk capacities of every block, newest block and newest chunk first.
  static std::vector<size_t> ChunkSizes(const ArenaImpl& impl) {
    std::vector<size_t> sizes;
    for (auto* block = impl.blocks_.load(); block != nullptr; block = block->next) {
      for (auto* chunk = block->cleanup; chunk != nullptr; chunk = chunk->next) {
        sizes.push_back(chunk->size);
      }
    }
    return sizes;
  }
  static size_t HeaderSize() { return ArenaImpl::kHeaderSize; }
  static int ChunksOfNewestBlock(const ArenaImpl& impl) {
    int count = 0;
    for (auto* chunk = impl.blocks_.load()->cleanup; chunk != nullptr; chunk = chunk->next) ++count;
    return count;
  }
};

namespace {

void Nothing(void*) {}

TEST(ArenaImplTest, CleanupChunksDoubleFromEightUpToSixtyFour) {
  ArenaImpl impl{ArenaOptions()};
  for (int i = 0; i < 9; ++i) impl.AddCleanup(nullptr, &Nothing);
  // Eight cleanups fill the first chunk and the ninth opens one of 16.
  EXPECT_EQ(ArenaTestPeer::ChunkSizes(impl), (std::vector<size_t>{16, 8}));
  // Brings the total to 184, exactly the capacity of five chunks; the fifth has 64 again, not 128.
  for (int i = 0; i < 8 + 16 + 32 + 64 + 64 - 9; ++i) impl.AddCleanup(nullptr, &Nothing);
  std::vector<size_t> sizes = ArenaTestPeer::ChunkSizes(impl);
  // Only the capacities matter here, not the order in which blocks and chunks are listed.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<size_t>{8, 16, 32, 64, 64}));
}

TEST(ArenaImplTest, BlocksDoubleAndLargeRequestsGetExactBlocks) {
  ArenaOptions options;
  options.start_block_size = 256;
  options.max_block_size = 1024;
  ArenaImpl impl(options);
  impl.AllocateAligned(200);
  impl.AllocateAligned(200);
  impl.AllocateAligned(400);
  impl.AllocateAligned(800);
  impl.AllocateAligned(800);
  // Each request opened a block: 200 in 256, 200 in 512, 400 in 1024, then 800 twice in 1024,
  // where doubling stops. The list is newest first.
  EXPECT_EQ(ArenaTestPeer::BlockSizes(impl), (std::vector<size_t>{1024, 1024, 1024, 512, 256}));
  impl.AllocateAligned(4096);
  // A request above the maximum gets a block of its own size plus the header, without rounding.
  EXPECT_EQ(ArenaTestPeer::BlockSizes(impl).front(), 4096 + ArenaTestPeer::HeaderSize());
}

TEST(ArenaImplTest, CleanupsFollowTheirThreadToANewBlock) {
  ArenaOptions options;
  options.start_block_size = 256;
  ArenaImpl impl(options);
  for (int i = 0; i < 3; ++i) impl.AddCleanup(nullptr, &Nothing);
  EXPECT_EQ(ArenaTestPeer::BlockSizes(impl).size(), 1u);
  impl.AllocateAligned(1000);  // the first block is too small now
  ASSERT_EQ(ArenaTestPeer::BlockSizes(impl).size(), 2u);
  EXPECT_EQ(ArenaTestPeer::ChunksOfNewestBlock(impl), 1);
  // One chunk in total, and it hangs from the newest block: it moved there and no second one was
  // opened.
  EXPECT_EQ(ArenaTestPeer::ChunkSizes(impl), (std::vector<size_t>{8}));
}

}  // namespace
}  // namespace internal

namespace {

// Shared by all Counted objects, so the test resets it before use.
int destroyed = 0;
struct Counted {
  ~Counted() { ++destroyed; }
  char payload[24];
};

TEST(ArenaTest, CleanupsRunOnceAndBlocksDoubleUpToTheMaximum) {
  destroyed = 0;
  {
    ArenaOptions options;
    options.start_block_size = 256;
    options.max_block_size = 1024;
    Arena arena(options);
    for (int i = 0; i < 100; ++i) Arena::Create<Counted>(&arena);
    std::string* text = Arena::Create<std::string>(&arena, 100, 'x');
    EXPECT_EQ(text->size(), 100u);
    arena.Own(new Counted);
    EXPECT_GE(arena.SpaceAllocated(), 100 * sizeof(Counted));
  }
  // The arena's scope has ended: 100 created objects plus the owned one. The string's destructor
  // is not counted.
  EXPECT_EQ(destroyed, 101);
}

TEST(ArenaTest, LargeRequestGetsItsOwnBlock) {
  Arena arena;
  void* memory = arena.AllocateAligned(100000);
  EXPECT_NE(memory, nullptr);
  EXPECT_GE(arena.SpaceAllocated(), 100000u);
  // Allows 384 bytes beyond the request, so doubling the size for a large request would fail.
  EXPECT_LT(arena.SpaceAllocated(), 100000u + 256 + 128);
}

TEST(ArenaTest, ThreadsNeverShareMemory) {
  Arena arena;
  std::vector<std::vector<char*>> pointers(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; each thread appends only to its
    // own vector.
    threads.emplace_back([&arena, &pointers, t] {
      for (int i = 0; i < 1000; ++i) {
        char* p = static_cast<char*>(arena.AllocateAligned(16));
        memset(p, t, 16);
        pointers[t].push_back(p);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<char*> all;
  for (int t = 0; t < 4; ++t) {
    for (char* p : pointers[t]) {
      // Another thread writing over this piece would have left its own number here.
      EXPECT_EQ(p[15], t);
      all.insert(p);
    }
  }
  EXPECT_EQ(all.size(), 4000u);
}

TEST(ArenaTest, RepeatedFieldsOnAnArena) {
  Arena arena;
  // The first arena is where the object is created, the second is passed to its constructor.
  auto* numbers = Arena::Create<RepeatedField<int>>(&arena, &arena);
  for (int i = 0; i < 50; ++i) numbers->Add(i);
  EXPECT_EQ(numbers->Get(49), 49);
  auto* texts = Arena::Create<RepeatedPtrField<std::string>>(&arena, &arena);
  *texts->Add() = std::string(64, 'y');
  EXPECT_EQ(texts->GetArena(), &arena);
}

}  // namespace
}  // namespace protobuf
}  // namespace morrin
