#include "client/base/ostra/low_level_alloc.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "client/base/ostra/malloc_hook.h"
#include "client/base/ostra/raw_logging.h"

namespace ostra {
namespace {

const LowLevelAlloc::BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<const LowLevelAlloc::BlockHeader*>(block) - 1;
}

TEST(LowLevelAllocTest, LayoutFollowsThisMachinesHeader) {
  // The header holds a size, a magic, an arena pointer and padding: four words here.
  EXPECT_EQ(sizeof(LowLevelAlloc::BlockHeader), 4 * sizeof(void*));
  EXPECT_EQ(LowLevelAlloc::AllocationUnit(), sizeof(LowLevelAlloc::BlockHeader));
  EXPECT_EQ(LowLevelAlloc::MinimumBlock(), 2 * LowLevelAlloc::AllocationUnit());
}

TEST(LowLevelAllocTest, SmallBlockIsOneMinimumBlockAndIsReused) {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::UnhookedArena();
  void* block = LowLevelAlloc::AllocWithArena(1, arena);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % LowLevelAlloc::AllocationUnit(), 0u);
  EXPECT_EQ(static_cast<size_t>(HeaderOf(block)->size), LowLevelAlloc::MinimumBlock());
  EXPECT_EQ(HeaderOf(block)->magic,
            LowLevelAlloc::kMagicAllocated ^ reinterpret_cast<uintptr_t>(HeaderOf(block)));
  int32_t count = LowLevelAlloc::AllocationCount(arena);
  LowLevelAlloc::Free(block);
  EXPECT_EQ(LowLevelAlloc::AllocationCount(arena), count - 1);
  void* again = LowLevelAlloc::AllocWithArena(1, arena);
  EXPECT_EQ(again, block);
  LowLevelAlloc::Free(again);
  EXPECT_EQ(LowLevelAlloc::AllocWithArena(0, arena), nullptr);
}

TEST(LowLevelAllocTest, AdjacentFreedBlocksMerge) {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::UnhookedAsyncSigSafeArena();
  const size_t request = 200;
  void* a = LowLevelAlloc::AllocWithArena(request, arena);
  void* b = LowLevelAlloc::AllocWithArena(request, arena);
  void* c = LowLevelAlloc::AllocWithArena(request, arena);
  const size_t block_size = static_cast<size_t>(HeaderOf(a)->size);
  ASSERT_EQ(static_cast<char*>(b) - static_cast<char*>(a), static_cast<ptrdiff_t>(block_size));
  LowLevelAlloc::Free(a);
  LowLevelAlloc::Free(b);
  // a and b now form one free block: a request for both fits exactly where a was.
  void* both =
      LowLevelAlloc::AllocWithArena(2 * block_size - sizeof(LowLevelAlloc::BlockHeader), arena);
  EXPECT_EQ(both, a);
  LowLevelAlloc::Free(both);
  LowLevelAlloc::Free(c);
}

TEST(LowLevelAllocTest, LargeRequestsMapTheirOwnRegionAndManyBlocksStayDistinct) {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::UnhookedArena();
  void* large = LowLevelAlloc::AllocWithArena(200000, arena);
  ASSERT_NE(large, nullptr);
  std::memset(large, 0xAB, 200000);
  std::vector<void*> blocks;
  std::set<void*> distinct;
  for (size_t i = 1; i < 500; ++i) {
    void* block = LowLevelAlloc::AllocWithArena(i * 7, arena);
    std::memset(block, static_cast<int>(i), i * 7);
    blocks.push_back(block);
    distinct.insert(block);
  }
  EXPECT_EQ(distinct.size(), blocks.size());
  for (size_t i = 1; i < 500; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i - 1]);
    ASSERT_EQ(bytes[0], static_cast<unsigned char>(i));
    ASSERT_EQ(bytes[i * 7 - 1], static_cast<unsigned char>(i));
  }
  for (size_t i = 0; i < blocks.size(); i += 2) LowLevelAlloc::Free(blocks[i]);
  for (size_t i = 1; i < blocks.size(); i += 2) LowLevelAlloc::Free(blocks[i]);
  LowLevelAlloc::Free(large);
}

TEST(LowLevelAllocTest, DefaultArenaIsSafeFromSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> mine;
      for (int i = 0; i < 2000; ++i) {
        void* block = LowLevelAlloc::Alloc(16 + (i % 50));
        *static_cast<int*>(block) = t;
        mine.push_back(block);
        if (i % 3 == 0) {
          LowLevelAlloc::Free(mine.front());
          mine.erase(mine.begin());
        }
      }
      for (void* block : mine) {
        EXPECT_EQ(*static_cast<int*>(block), t);
        LowLevelAlloc::Free(block);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(LowLevelAllocDeathTest, CorruptionIsFatal) {
  EXPECT_DEATH(
      {
        void* block = LowLevelAlloc::Alloc(10);
        const_cast<LowLevelAlloc::BlockHeader*>(HeaderOf(block))->magic ^= 1;
        LowLevelAlloc::Free(block);
      },
      "bad magic number in Free\\(\\)");
  EXPECT_DEATH(LowLevelAlloc::AllocWithArena(8, nullptr), "must pass a valid arena");
}

TEST(MallocHookTest, FirstHookedMapRemovesTheInitialHooks) {
  // Each test case runs in its own process under ctest; run alone, the lists may be spent.
  bool fresh = !MallocHook::PreMmapHooks().empty();
  if (fresh) {
    EXPECT_FALSE(MallocHook::NewHooks().empty());
    EXPECT_FALSE(MallocHook::PreSbrkHooks().empty());
  }
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapped =
      HookedMmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_TRUE(MallocHook::PreMmapHooks().empty());
  EXPECT_TRUE(MallocHook::NewHooks().empty());
  EXPECT_TRUE(MallocHook::PreSbrkHooks().empty());
  EXPECT_EQ(HookedMunmap(mapped, page), 0);

  errno = 0;
  EXPECT_EQ(HookedMmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 100), MAP_FAILED);
  EXPECT_EQ(errno, EINVAL);
}

TEST(MallocExtensionTest, KnowsNoStatisticsAndExplainsProfiles) {
  MallocExtension* extension = MallocExtension::instance();
  EXPECT_EQ(extension, MallocExtension::instance());
  size_t value = 7;
  EXPECT_FALSE(extension->GetNumericProperty("generic.current_allocated_bytes", &value));
  EXPECT_EQ(extension->GetEstimatedAllocatedSize(100), 0u);
  std::string profile;
  extension->GetHeapSample(&profile);
  EXPECT_EQ(profile.rfind("heapprof", 0), 0u);
  profile.clear();
  extension->GetHeapGrowthStacks(&profile);
  EXPECT_EQ(profile.rfind("growthprof", 0), 0u);
  profile.clear();
  extension->GetFragmentationProfile(&profile);
  EXPECT_EQ(profile.rfind("fragprof", 0), 0u);
}

TEST(RawLogTest, LongMessagesAreCutToTheBuffer) {
  std::string message(5000, 'r');
  ::testing::internal::CaptureStderr();
  RawLog(kRawInfo, "waiter.cc", 12, "%s", message.c_str());
  RawLog(kRawWarning, "waiter.cc", 13, "short %d", 5);
  std::string err = ::testing::internal::GetCapturedStderr();
  size_t first_end = err.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  std::string first = err.substr(0, first_end + 1);
  EXPECT_EQ(first.rfind("[waiter.cc : 12] RAW: rrr", 0), 0u);
  EXPECT_LE(first.size(), 2999u);
  EXPECT_EQ(first.substr(first.size() - 25), " ... (message truncated)\n");
  EXPECT_EQ(err.substr(first_end + 1), "[waiter.cc : 13] RAW: short 5\n");
}

TEST(RawLogDeathTest, FatalAborts) {
  EXPECT_DEATH(RawLog(kRawFatal, "f.cc", 1, "fatal %s", "now"), "\\[f.cc : 1\\] RAW: fatal now");
}

}  // namespace
}  // namespace ostra
