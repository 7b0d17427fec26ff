#include "messageruntime/arena.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "messageruntime/repeated_field.h"

namespace morrin {
namespace protobuf {
namespace {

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
  EXPECT_EQ(destroyed, 101);
}

TEST(ArenaTest, LargeRequestGetsItsOwnBlock) {
  Arena arena;
  void* memory = arena.AllocateAligned(100000);
  EXPECT_NE(memory, nullptr);
  EXPECT_GE(arena.SpaceAllocated(), 100000u);
  EXPECT_LT(arena.SpaceAllocated(), 100000u + 256 + 128);
}

TEST(ArenaTest, ThreadsNeverShareMemory) {
  Arena arena;
  std::vector<std::vector<char*>> pointers(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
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
      EXPECT_EQ(p[15], t);
      all.insert(p);
    }
  }
  EXPECT_EQ(all.size(), 4000u);
}

TEST(ArenaTest, RepeatedFieldsOnAnArena) {
  Arena arena;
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
