/*
 * Checks the inline executor from one thread, from inside a task and from four competing threads.
 * Tasks record into locals captured by reference, which works because the tests read them only
 * after the add calls have returned. Log output is captured where a task throws.
 */
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "omnil/executor/InlineSerialExecutor.h"
#include "testing/recorders/JotlogRecorder.h"

namespace velkor::mobile::omnil::executor {
namespace {

TEST(InlineSerialExecutorTest, RunsAtOnceOnTheCallersThread) {
  InlineSerialExecutor executor;
  std::thread::id ranOn;
  executor.add([&ranOn] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(InlineSerialExecutorTest, ATaskAddedByATaskRunsAfterIt) {
  InlineSerialExecutor executor;
  std::vector<int> order;
  executor.add([&] {
    order.push_back(1);
    // The executor is busy with the outer task, so this one is queued and 3 lands after 2.
    executor.add([&] { order.push_back(3); });
    order.push_back(2);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(InlineSerialExecutorTest, ConcurrentProducersNeverOverlap) {
  InlineSerialExecutor executor;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> ran{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        executor.add([&] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          ran.fetch_add(1);
          inside.fetch_sub(1);
        });
      }
    });
  }
  // Joining is enough: the running thread works off the queue inside its own add, so 4 x 2000 =
  // 8000 tasks are done.
  for (auto& producer : producers) producer.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(ran.load(), 8000);
}

TEST(InlineSerialExecutorTest, AThrowingTaskDoesNotStopTheQueue) {
  testsupport::JotlogRecorder log;
  InlineSerialExecutor executor;
  bool second = false;
  executor.add([&] {
    // Queued before the throw, so it runs only if the queue goes on after a failure.
    executor.add([&second] { second = true; });
    throw std::runtime_error("first fails");
  });
  EXPECT_TRUE(second);
  EXPECT_EQ(log.records().size(), 1u);
}

}  // namespace
}  // namespace velkor::mobile::omnil::executor
