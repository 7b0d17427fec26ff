/*
 * Exercises the threaded executor with competing producers, a throwing task, and destruction both
 * from outside and from its own thread. Tasks write plain locals that the test reads only after
 * waitUntilIdle or the destructor, which also makes those writes visible to the test thread. Where
 * the executor destroys itself there is nothing left to wait on, so that test polls with
 * eventually.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "omnil/executor/Eventually.h"
#include "omnil/executor/ThreadSerialExecutor.h"
#include "testing/recorders/JotlogRecorder.h"
#include "wemble/ThreadName.h"

namespace velkor::mobile::omnil::executor {
namespace {

TEST(ThreadSerialExecutorTest, KeepsEachProducersOrderAndNeverOverlaps) {
  constexpr int kProducers = 6;
  constexpr int kTasksEach = 2000;
  ThreadSerialExecutor executor("serial-test");
  std::vector<std::vector<int>> seen(kProducers);  // touched only by tasks: no lock needed
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasksEach; ++i) {
        executor.add([&, p, i] {
          // fetch_add returns the count before the increment, so anything but 0 means another task
          // was still inside.
          if (inside.fetch_add(1) != 0) overlapped = true;
          seen[p].push_back(i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  ASSERT_TRUE(executor.waitUntilIdle());

  EXPECT_FALSE(overlapped);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kTasksEach));
    // Producers may interleave with each other, but each one's numbers must come out as 0, 1, 2
    // and so on.
    for (int i = 0; i < kTasksEach; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

TEST(ThreadSerialExecutorTest, RunsOnItsOwnNamedThread) {
  ThreadSerialExecutor executor("graph-store");
  std::thread::id ranOn;
  std::string name;
  bool inside = false;
  executor.add([&] {
    ranOn = std::this_thread::get_id();
    name = wemble::getCurrentThreadName().value_or("");
    inside = executor.isInExecutorThread();
  });
  ASSERT_TRUE(executor.waitUntilIdle());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // The name has 11 characters, within Linux's limit of 15 for thread names, so it comes back
  // uncut.
  EXPECT_EQ(name, "graph-store");
  EXPECT_TRUE(inside);
  EXPECT_FALSE(executor.isInExecutorThread());
  EXPECT_EQ(executor.name(), "graph-store");
}

TEST(ThreadSerialExecutorTest, DestructionRunsWhatWasAdded) {
  std::vector<int> ran;
  {
    ThreadSerialExecutor executor("drain");
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    executor.add([&gate] { std::lock_guard<std::mutex> wait(gate); });
    for (int i = 0; i < 100; ++i) {
      executor.add([&ran, &executor, i] {
        ran.push_back(i);
        // Task 99 adds one more, possibly while the destructor is already waiting; the thread ends
        // only on an empty queue, so 100 runs too and the total is 101.
        if (i == 99) executor.add([&ran] { ran.push_back(100); });
      });
    }
    hold.unlock();
  }
  ASSERT_EQ(ran.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(ThreadSerialExecutorTest, AThrowingTaskIsLoggedAndTheNextStillRuns) {
  // Declared before the executor, so it is destroyed after the executor's thread has ended.
  testsupport::JotlogRecorder log;
  ThreadSerialExecutor executor("throws");
  bool after = false;
  executor.add([] { throw std::runtime_error("broken task"); });
  executor.add([&after] { after = true; });
  ASSERT_TRUE(executor.waitUntilIdle());
  EXPECT_TRUE(after);
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].message.find("broken task"), std::string::npos);
  EXPECT_NE(records[0].message.find("throws"), std::string::npos);
}

TEST(ThreadSerialExecutorTest, MayBeDestroyedByItsOwnTask) {
  auto executor = std::make_shared<ThreadSerialExecutor>("self-drop");
  std::atomic<bool> laterRan{false};
  // A weak_ptr shows when the executor is gone without keeping it alive.
  std::weak_ptr<ThreadSerialExecutor> watch = executor;
  executor->add([owner = executor, &laterRan]() mutable {
    // This may land before or after the task that drops the last owner. In the second case the
    // executor is already destroyed, and its detached thread still has to run it from the shared
    // state.
    owner->add([&laterRan] { laterRan = true; });
    owner.reset();  // not the last owner yet: the test still holds one
  });
  executor->add([&executor] { executor.reset(); });  // the last owner goes on its own thread
  EXPECT_TRUE(eventually([&] { return laterRan.load() && watch.expired(); }));
}

}  // namespace
}  // namespace velkor::mobile::omnil::executor
