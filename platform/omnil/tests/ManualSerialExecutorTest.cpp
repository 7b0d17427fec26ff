/*
 * Drives the manual executor on the test's own thread, so every count and order is exact without
 * waiting. The tests cover the difference between run, runUntilIdle and runOne, and what stays
 * queued or is destroyed after an exception or a drop. Captured references and a shared_ptr's use
 * count show what happened to each task.
 */
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "omnil/executor/ManualSerialExecutor.h"

namespace velkor::mobile::omnil::executor {
namespace {

TEST(ManualSerialExecutorTest, RunsOnlyWhenTold) {
  ManualSerialExecutor executor;
  std::vector<int> order;
  executor.add([&] {
    order.push_back(1);
    executor.add([&] { order.push_back(3); });
  });
  executor.add([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(executor.pendingCount(), 2u);

  EXPECT_EQ(executor.run(), 2u);  // the task added meanwhile waits for the next run
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(executor.pendingCount(), 1u);
  EXPECT_EQ(executor.runUntilIdle(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(executor.runOne());
}

TEST(ManualSerialExecutorTest, RunUntilIdleFollowsChainsOfTasks) {
  ManualSerialExecutor executor;
  int depth = 0;
  std::function<void()> chain = [&] {
    // Calls 1 to 9 add the chain again and the tenth does not, so one runUntilIdle counts 10.
    if (++depth < 10) executor.add(chain);
  };
  executor.add(chain);
  EXPECT_EQ(executor.runUntilIdle(), 10u);
  EXPECT_EQ(depth, 10);
}

TEST(ManualSerialExecutorTest, ExceptionsReachTheRunnerAndLaterTasksStay) {
  ManualSerialExecutor executor;
  bool later = false;
  executor.add([] { throw std::runtime_error("task failed"); });
  executor.add([&later] { later = true; });
  EXPECT_THROW(executor.runUntilIdle(), std::runtime_error);
  EXPECT_FALSE(later);
  // The failed task left the queue before it ran, so it is not retried and only the later one is
  // counted.
  EXPECT_EQ(executor.runUntilIdle(), 1u);
  EXPECT_TRUE(later);
}

TEST(ManualSerialExecutorTest, DroppedTasksAreDestroyedUnrun) {
  auto witness = std::make_shared<int>(0);
  bool ran = false;
  {
    ManualSerialExecutor executor;
    executor.add([witness, &ran] { ran = true; });
    executor.add([witness, &ran] { ran = true; });
    // The local witness plus one copy in each queued task makes 3; dropping both tasks brings it
    // back to 1.
    EXPECT_EQ(witness.use_count(), 3);
    EXPECT_EQ(executor.dropPending(), 2u);
    EXPECT_EQ(witness.use_count(), 1);
    executor.add([witness, &ran] { ran = true; });
  }
  EXPECT_EQ(witness.use_count(), 1);  // the destructor drops the rest
  EXPECT_FALSE(ran);
}

TEST(ManualSerialExecutorTest, RunningFromOwnTaskIsRefused) {
  ManualSerialExecutor executor;
  bool refused = false;
  executor.add([&] {
    try {
      // The refusal is thrown before any locking, so the task can catch it and the outer run ends
      // normally.
      executor.runUntilIdle();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  executor.runUntilIdle();
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace velkor::mobile::omnil::executor
