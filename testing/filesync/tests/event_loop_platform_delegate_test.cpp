/*
 * Checks how the event loop orders, delays and hands over closures: Execute only queues them, and
 * they run when the test drives the loop with RunUntilIdle, AdvanceBy or RunUntil. Given a
 * FakeClock, time moves by AdvanceBy, so delays can be checked to the millisecond. Without one the
 * loop waits in real time and RunUntil needs a limit. Other threads may post, but the closures run
 * on the loop's thread.
 */
#include "testing/filesync/event_loop_platform_delegate.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace brannic::testing {
namespace {

TEST(EventLoopPlatformDelegateTest, RunsDueClosuresByDueTimeThenPostingOrderNeverInline) {
  FakeClock clock;
  EventLoopPlatformDelegate loop(&clock);
  std::vector<std::string> order;
  loop.Execute(20, [&] { order.push_back("20ms"); });
  loop.Execute(0, [&] {
    order.push_back("first");
    // Due now, but queued after "second": it runs after it.
    loop.Execute(0, [&] { order.push_back("posted by first"); });
  });
  loop.Execute(10, [&] { order.push_back("10ms"); });
  loop.Execute(0, [&] { order.push_back("second"); });
  EXPECT_TRUE(order.empty());
  // The count includes the closure posted during the run. The two delayed ones stay queued, as
  // time has not moved.
  EXPECT_EQ(loop.RunUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
  EXPECT_EQ(loop.pending(), 2u);

  loop.AdvanceBy(9);
  EXPECT_EQ(order.size(), 3u);  // 10 ms not yet reached
  // 9 + 11 = 20 ms: one step makes both delayed closures due, and they run by due time although
  // the later one was posted first.
  loop.AdvanceBy(11);
  EXPECT_EQ(order,
            (std::vector<std::string>{"first", "second", "posted by first", "10ms", "20ms"}));
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(EventLoopPlatformDelegateTest, AdvancingRunsAChainOfDelaysAtTheirOwnTimes) {
  FakeClock clock;
  EventLoopPlatformDelegate loop(&clock);
  const int64_t start = clock.MonotonicNanos();
  std::vector<int64_t> ran_at_ms;
  int steps = 0;
  std::function<void()> step = [&] {
    ran_at_ms.push_back((clock.MonotonicNanos() - start) / 1000000);
    // Would run at 30, 60, 90 and 120 ms; each step counts its 30 ms from the time it ran itself,
    // not from the end of the advance.
    if (++steps < 4) loop.Execute(30, step);
  };
  loop.Execute(30, step);
  loop.Execute(45, [&] { ran_at_ms.push_back(-45); });  // falls between the chain's steps
  loop.AdvanceBy(100);
  EXPECT_EQ(ran_at_ms, (std::vector<int64_t>{30, -45, 60, 90}));
  EXPECT_EQ(loop.pending(), 1u);  // the step due at 120 ms
}

TEST(EventLoopPlatformDelegateTest, OtherThreadsPostsRunOnTheInitializingThread) {
  EventLoopPlatformDelegate loop;
  ASSERT_EQ(loop.Initialize(options::InitializeOptions()), SUCCESS);
  std::atomic<int> ran{0};
  std::atomic<bool> off_loop{false};
  const uint64_t loop_thread = GetCurrentThreadId();
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i) {
    posters.emplace_back([&] {
      for (int j = 0; j < 25; ++j) {
        // 4 threads post 25 closures each, 100 in all, with delays of 0, 1 or 2 ms.
        loop.Execute(j % 3, [&] {
          if (GetCurrentThreadId() != loop_thread) off_loop = true;
          ++ran;
        });
      }
    });
  }
  EXPECT_TRUE(loop.RunUntil([&] { return ran.load() == 100; }, 10000));
  for (std::thread& poster : posters) poster.join();
  EXPECT_FALSE(off_loop.load());
  EXPECT_EQ(loop.loop_thread_id(), loop_thread);
}

TEST(EventLoopPlatformDelegateTest, RunUntilWaitsForADelayedClosureAndGivesUpAtItsLimit) {
  EventLoopPlatformDelegate loop;
  bool ran = false;
  loop.Execute(20, [&] { ran = true; });
  EXPECT_TRUE(loop.RunUntil([&] { return ran; }, 10000));
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 30));  // nothing will ever make it true
}

TEST(EventLoopPlatformDelegateTest, ListenersHearConnectivityChangesFromTheLoop) {
  FakeClock clock;
  EventLoopPlatformDelegate loop(&clock);
  EXPECT_TRUE(loop.IsOnline());
  std::vector<bool> heard;
  loop.ListenForNetworkStatusChange([&](bool online) { heard.push_back(online); });
  loop.SetOnline(false);
  EXPECT_FALSE(loop.IsOnline());
  // IsOnline changes at once, but the listener waits for the loop to run. It then hears both
  // changes in order, not just the latest state.
  EXPECT_TRUE(heard.empty());
  loop.SetOnline(true);
  loop.RunUntilIdle();
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
}

TEST(EventLoopPlatformDelegateTest, ClosuresLeftQueuedAreDestroyedUnrun) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  bool ran = false;
  {
    FakeClock clock;
    EventLoopPlatformDelegate loop(&clock);
    // Moving the pointer in makes the queued closure its only owner, so the expired watch proves
    // that the loop destroyed the closure.
    loop.Execute(1000, [&ran, held = std::move(held)] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace brannic::testing
