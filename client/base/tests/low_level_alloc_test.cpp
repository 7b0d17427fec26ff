#include "client/base/ostra/low_level_alloc.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <set>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/ostra/malloc_hook.h"
#include "client/base/ostra/raw_logging.h"
#include "testing/filesync/fork_alone.h"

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

// A request near the largest size must not round up past it into a tiny block.
TEST(LowLevelAllocDeathTest, HugeRequestIsAnOverflowNotASmallBlock) {
  const size_t kMax = std::numeric_limits<size_t>::max();
  for (size_t request : {kMax, kMax - 15, kMax - 16, kMax - 31, kMax - 100, kMax - 65536}) {
    EXPECT_DEATH(LowLevelAlloc::AllocWithArena(request, LowLevelAlloc::UnhookedArena()),
                 "LowLevelAlloc arithmetic overflow")
        << request;
  }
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

// Threads racing through the first hooks of a fresh process, on small stacks. A caller that comes
// second must wait for the removal of the initial hooks: one that went on would find its list's
// initial hook still there and call it again and again until its stack ran out. Every round
// forks a child whose hook lists are still as they were at load.
struct HookRace {
  std::atomic<int> ready{0};
  int threads = 0;
};

void* CallFirstHooks(void* argument) {
  auto* race = static_cast<HookRace*>(argument);
  race->ready.fetch_add(1);
  while (race->ready.load() < race->threads) {
  }
  MallocHook::InvokeNewHook(race, 1);
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = HookedMmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped != MAP_FAILED) HookedMunmap(mapped, page);
  return nullptr;
}

TEST(MallocHookTest, ConcurrentFirstCallsWaitForTheRemovalOfTheInitialHooks) {
  if (MallocHook::PreMmapHooks().empty()) GTEST_SKIP() << "this process has spent its hooks";
  constexpr int kRounds = 100;
  constexpr int kThreads = 8;
  constexpr size_t kStackSize = 64 * 1024;
  int failed_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    pid_t child = brannic::testing::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HookRace race;
      race.threads = kThreads;
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, kStackSize);
      pthread_t threads[kThreads];
      for (pthread_t& thread : threads) pthread_create(&thread, &attributes, CallFirstHooks, &race);
      for (pthread_t& thread : threads) pthread_join(thread, nullptr);
      bool spent = MallocHook::NewHooks().empty() && MallocHook::PreMmapHooks().empty() &&
                   MallocHook::PreSbrkHooks().empty();
      _exit(spent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed_rounds;
  }
  EXPECT_EQ(failed_rounds, 0);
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
