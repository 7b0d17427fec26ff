/*
 * Tests the repeating Timer and the growth rule of ExponentialBackoff. With a manual runner the
 * timer cases step through firings one at a time and read the delay each was posted with; one case
 * repeats on a real thread. The backoff cases drive a FakeClock, since the next delay depends on
 * the current one and on the time since the last Increase.
 */
#include "client/base/timer.h"

#include <vector>

#include <gtest/gtest.h>

#include "client/base/tests/test_support.h"
#include "client/base/thread.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/base/tests/timer_test";

using ManualRunner = testing::ManualTaskRunner;

TEST(TimerTest, RunsAtOnceThenOncePerPeriod) {
  ManualRunner runner;
  Timer timer(&runner);
  int runs = 0;
  timer.Start(600000, Location("Start", kLogPath, 1), [&] { ++runs; });
  EXPECT_TRUE(timer.running());
  // Start queues two tasks: the immediate run with delay 0 and the first periodic firing.
  ASSERT_EQ(runner.posted.size(), 2u);
  // RunNext returns the delay of the task it ran.
  EXPECT_EQ(runner.RunNext(), 0u);
  EXPECT_EQ(runs, 1);
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(runner.RunNext(), 600000u);  // each firing re-arms before it runs
    EXPECT_EQ(runs, i);
    // The firing just run has left the queue and its successor has joined it, so the count stays
    // at one.
    ASSERT_EQ(runner.posted.size(), 1u);
  }
}

TEST(TimerTest, QueuedFiringsDoNothingOnceTheTimerIsGone) {
  ManualRunner runner;
  int runs = 0;
  {
    // Destroyed with both of its tasks still queued. They must notice that the timer is gone
    // instead of reaching into it, and must not re-arm, or the loop below would not end.
    Timer timer(&runner);
    timer.Start(10, Location("Start", kLogPath, 1), [&] { ++runs; });
  }
  while (!runner.posted.empty()) runner.RunNext();
  EXPECT_EQ(runs, 0);
}

TEST(TimerTest, RepeatsOnARealThread) {
  Thread thread("timer", nullptr);
  std::atomic<int> runs{0};
  // The timer gets a raw pointer; the thread, declared earlier, outlives the timer and keeps the
  // runner alive.
  auto timer = std::make_unique<Timer>(thread.task_runner().get());
  std::atomic<bool> started{false};
  thread.PostTask(Location("Start", kLogPath, 1), [&] {
    timer->Start(2, Location("Start", kLogPath, 1), [&] { ++runs; });
    started = true;
  });
  ASSERT_TRUE(testing::WaitFor([&] { return runs.load() >= 3; }));
  std::atomic<bool> stopped{false};
  thread.PostTask(Location("Stop", kLogPath, 1), [&] {
    // Destroyed on the thread its firings run on, so none can be halfway through at that moment.
    timer.reset();
    stopped = true;
  });
  ASSERT_TRUE(testing::WaitFor([&] { return stopped.load(); }));
  thread.Stop();
}

// One failure: wait_ms passes first, then Increase is called, and expected_delay is the delay that
// results.
struct BackoffStep {
  int64_t wait_ms;
  int64_t expected_delay;
};

void ExpectSteps(ExponentialBackoff* backoff, testing::FakeClock* clock,
                 const std::vector<BackoffStep>& steps) {
  for (const BackoffStep& step : steps) {
    clock->AdvanceMillis(step.wait_ms);
    backoff->Increase();
    EXPECT_EQ(backoff->current_delay(), step.expected_delay) << "after " << step.wait_ms << " ms";
  }
}

TEST(ExponentialBackoffTest, MultipliesWhenFailuresAreSecondsApart) {
  testing::FakeClock clock;
  // Starts at 1000, is capped at 60000 and multiplies by 2.
  ExponentialBackoff backoff(1000, 60000, 2, &clock);
  EXPECT_EQ(backoff.current_delay(), 0);
  // The first Increase gives the starting delay whatever the wait. Later ones double it until
  // 32000 * 2 = 64000 is cut to 60000, where it stays.
  ExpectSteps(&backoff, &clock,
              {{0, 1000},
               {2000, 2000},
               {2000, 4000},
               {2000, 8000},
               {2000, 16000},
               {2000, 32000},
               {2000, 60000},
               {2000, 60000}});
}

TEST(ExponentialBackoffTest, GrowsByAFractionWithinASecond) {
  testing::FakeClock clock;
  ExponentialBackoff backoff(1000, 60000, 2, &clock);
  // The added fraction uses integer division: 6600 / 1000 and 6606 / 1000 both give 6, so the last
  // two steps grow by the same amount.
  ExpectSteps(&backoff, &clock,
              {{0, 1000},
               {2000, 2000},
               {2000, 4000},
               {500, 6000},  // 4000 + 4000 / max(2, 1000 / 500)
               {100, 6600},  // 6000 + 6000 / 10
               {0, 6606},    // under a millisecond: a thousandth
               {0, 6612}});
}

TEST(ExponentialBackoffTest, EdgeMultipliersAndReset) {
  testing::FakeClock clock;
  // Multiplying by 1 would never grow, so the delay goes up by one instead: 100, 101, 102.
  ExponentialBackoff plus_one(100, 1000, 1, &clock);
  ExpectSteps(&plus_one, &clock, {{0, 100}, {2000, 101}, {2000, 102}});

  ExponentialBackoff backoff(1000, 60000, 3, &clock);
  ExpectSteps(&backoff, &clock, {{0, 1000}, {2000, 3000}});
  backoff.Reset();
  EXPECT_EQ(backoff.current_delay(), 0);
  // After Reset the next failure counts as the first again and gives 1000, not a multiple of the
  // earlier 3000.
  ExpectSteps(&backoff, &clock, {{0, 1000}});
}

TEST(ExponentialBackoffTest, ReadsItsParametersFromTheOptions) {
  testing::FakeClock clock;
  options::ExponentialBackoffOptions defaults;
  ExponentialBackoff backoff(defaults, &clock);
  // Default options start at 200 and double.
  ExpectSteps(&backoff, &clock, {{0, 200}, {5000, 400}});
}

TEST(ExponentialBackoffTest, SettingTheWallClockBackDoesNotChangeTheGrowth) {
  testing::FakeClock clock;
  ExponentialBackoff backoff(1000, 60000, 2, &clock);
  backoff.Increase();
  clock.AdvanceMillis(2000);
  // Measured by the wall clock the gap would now be negative. The expected 2000 needs the two
  // seconds that really passed.
  clock.SetWallMicros(clock.WallMicros() - 3600LL * 1000000);
  backoff.Increase();
  EXPECT_EQ(backoff.current_delay(), 2000);
}

}  // namespace
}  // namespace brannic
