#include "client/base/ostra/mutex.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/ostra/call_once.h"
#include "client/base/ostra/spinlock.h"
#include "client/base/ostra/sysinfo.h"
#include "client/base/ostra/waiter.h"
#include "client/base/tests/test_support.h"

namespace ostra {
namespace {

using brannic::testing::WaitFor;

TEST(MutexTest, ReadersCountInTheWord) {
  Mutex mutex;
  EXPECT_EQ(mutex.word(), 0);
  mutex.ReaderLock();
  mutex.ReaderLock();
  EXPECT_EQ(mutex.word(), 0x201);
  mutex.AssertReaderHeld();
  mutex.ReaderUnlock();
  EXPECT_EQ(mutex.word(), 0x101);
  mutex.ReaderUnlock();
  EXPECT_EQ(mutex.word(), 0);
  mutex.Lock();
  EXPECT_EQ(mutex.word(), Mutex::kMuWriter);
  mutex.AssertReaderHeld();
  mutex.Unlock();
  EXPECT_EQ(mutex.word(), 0);
}

TEST(MutexTest, WriterWaitingBehindReadersHoldsNewReadersBack) {
  Mutex mutex;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(order_mutex);
    order.push_back(what);
  };
  mutex.ReaderLock();
  mutex.ReaderLock();
  std::thread writer([&] {
    mutex.Lock();
    note("writer");
    mutex.Unlock();
  });
  ASSERT_TRUE(WaitFor([&] { return (mutex.word() & Mutex::kMuWrWait) != 0; }));
  EXPECT_NE(mutex.word() & Mutex::kMuWait, 0);
  const intptr_t writer_record = mutex.word() & Mutex::kMuHigh;
  std::thread reader([&] {
    mutex.ReaderLock();
    note("late reader");
    mutex.ReaderUnlock();
  });
  // The late reader queues behind the writer instead of joining the readers: the word's last
  // waiter becomes its record. Only the atomic word is read; the records belong to the mutex.
  ASSERT_TRUE(WaitFor([&] {
    intptr_t last = mutex.word() & Mutex::kMuHigh;
    return last != 0 && last != writer_record;
  }));
  note("readers release");
  mutex.ReaderUnlock();
  mutex.ReaderUnlock();
  writer.join();
  reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"readers release", "writer", "late reader"}));
  EXPECT_EQ(mutex.word() & ~Mutex::kMuDesig, 0);
}

TEST(MutexTest, ExcludesWritersFromReadersUnderLoad) {
  Mutex mutex;
  int64_t counter = 0;
  std::atomic<int> readers_inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  constexpr int kWriters = 4, kReaders = 4, kRounds = 20000;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        MutexLock lock(&mutex);
        if (readers_inside.load() != 0) overlap = true;
        ++counter;
      }
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ReaderMutexLock lock(&mutex);
        ++readers_inside;
        volatile int64_t read = counter;
        (void)read;
        --readers_inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kWriters} * kRounds);
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(mutex.word() & ~Mutex::kMuDesig, 0);
}

// Every reader takes the lock and then waits, still holding it, until all of them are inside: a
// mutex that let only one reader in at a time would keep the others out for good.
TEST(MutexTest, ReadersHoldTheLockTogether) {
  Mutex mutex;
  constexpr int kReaders = 6;
  std::atomic<int> inside{0};
  std::atomic<int> met{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      ReaderMutexLock lock(&mutex);
      ++inside;
      if (WaitFor([&] { return inside.load() == kReaders; })) ++met;
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(met.load(), kReaders);
  EXPECT_EQ(mutex.word() & ~Mutex::kMuDesig, 0);
}

TEST(MutexTest, ManyContendingWritersAllFinish) {
  // More threads than processors: waiters queue, sleep and must each be woken.
  Mutex mutex;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        MutexLock lock(&mutex);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_EQ(mutex.word() & ~Mutex::kMuDesig, 0);
}

TEST(MutexDeathTest, AssertReaderHeldOnAFreeMutexIsFatal) {
  Mutex mutex;
  EXPECT_DEATH(mutex.AssertReaderHeld(), "thread should hold at least a read lock on Mutex");
}

TEST(MutexTest, BackoffSpinsThenYieldsThenSleeps) {
  if (NumCPUs() > 1) {
    EXPECT_EQ(MutexDelay(0, false), 1);
    EXPECT_EQ(MutexDelay(250, false), 251);  // the yield
    EXPECT_EQ(MutexDelay(251, false), 0);    // a sleep restarts the count
    EXPECT_EQ(MutexDelay(4999, true), 5000);
    EXPECT_EQ(MutexSpinIterations(), 1500);
    EXPECT_EQ(SpinLockAdaptiveSpinCount(), 1000);
  } else {
    EXPECT_EQ(MutexDelay(0, false), 1);
    EXPECT_EQ(MutexSpinIterations(), 0);
  }
}

TEST(FutexSemaphoreTest, PostBeforeWaitReturnsAtOnceAndDeadlinesPass) {
  FutexSemaphore semaphore;
  semaphore.Post();
  EXPECT_EQ(semaphore.count(), 1);
  EXPECT_TRUE(semaphore.Wait());
  EXPECT_EQ(semaphore.count(), 0);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t soon = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec + 20000000;
  EXPECT_FALSE(semaphore.Wait(soon));

  std::thread poster([&] { semaphore.Post(); });
  EXPECT_TRUE(semaphore.Wait());
  poster.join();
}

TEST(SpinLockTest, GuardsACounterUnderContention) {
  static SpinLock lock;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        SpinLockHolder hold(&lock);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 160000);
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_TRUE(lock.TryLock());
  EXPECT_FALSE(lock.TryLock());
  lock.Unlock();
}

TEST(SpinLockTest, WaitTimeEncodingNeverLooksLikeTheSleeperBit) {
  EXPECT_EQ(SpinLock::EncodeWaitCycles(0, 0), 0u);
  EXPECT_EQ(SpinLock::EncodeWaitCycles(0, 128), 16u);  // 1 << 3 would be the sleeper bit
  EXPECT_EQ(SpinLock::EncodeWaitCycles(0, 256), 16u);
  EXPECT_EQ(SpinLock::EncodeWaitCycles(0, 384), 24u);
  EXPECT_EQ(SpinLock::EncodeWaitCycles(0, int64_t{1} << 50), ((1u << 29) - 1) << 3);
  for (int loop = 0; loop < 40; ++loop) {
    EXPECT_LT(SpinLockSuggestedDelayNanos(loop), int64_t{1} << 24);
  }
}

std::atomic<int> once_runs{0};
void CountOnce() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ++once_runs;
}

TEST(LowLevelCallOnceTest, RunsOnceWhileOthersWait) {
  std::atomic<uint32_t> flag{kOnceInit};
  std::vector<std::thread> threads;
  std::atomic<int> saw_done{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      LowLevelCallOnce(&flag, &CountOnce);
      if (once_runs.load() == 1) ++saw_done;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(once_runs.load(), 1);
  EXPECT_EQ(saw_done.load(), 6);
  EXPECT_EQ(flag.load(), kOnceDone);
}

}  // namespace
}  // namespace ostra
