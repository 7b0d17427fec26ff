/*
 * Checks the frame statistics and the frame timer against time the tests set by hand. The
 * fixture's clock returns `now`, in microseconds, so a test moves `now`, ends a frame and reads
 * the window state or the formatted text. A section's time goes to the window in which it stops.
 * FrameTimer is tested apart, on nanosecond timestamps written into a shared variable.
 */
#include <cstdarg>

#include <gtest/gtest.h>

#include "effects-framework/common/FrameStats.h"
#include "effects-framework/common/InvariantException.h"

namespace plimo::fx {
namespace {

class SilentLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override { ++calls; }
  int calls = 0;
};

class FrameStatsTest : public ::testing::Test {
 protected:
  // `stats` is declared after `logger` and `now`, which it uses, so both outlive it. The names get
  // indices 0 to 3 in this order.
  FrameStatsTest() : stats(logger, [this] { return now; }) {
    for (const char* name : {"PR", "ST", "LT", "RT"}) stats.addSection(name);
  }

  SilentLogger logger;
  int64_t now = 5'000'000;
  FrameStats stats;
};

TEST_F(FrameStatsTest, FirstFrameOnlyStartsTheWindow) {
  // These ten seconds count for nothing: the window opens at the first endFrame, and one frame in
  // the next second gives 1 fps.
  now += 10'000'000;
  stats.endFrame();
  EXPECT_FALSE(stats.windowComplete());
  EXPECT_EQ(stats.getFPS(), 0.0f);
  now += 1'000'000;
  stats.endFrame();
  EXPECT_TRUE(stats.windowComplete());
  EXPECT_FLOAT_EQ(stats.getFPS(), 1.0f);
  stats.endFrame();
  EXPECT_FALSE(stats.windowComplete());
}

TEST_F(FrameStatsTest, WindowCompletesAtTheFirstFrameEndingAfterOneSecond) {
  stats.endFrame();  // starts the window at 5 s
  const int64_t start = now;
  int frames = 0;
  while (!stats.windowComplete()) {
    now += 16'700;
    stats.endFrame();
    ++frames;
    ASSERT_LT(frames, 100);
  }
  // 59 × 16.7 ms = 985.3 ms, 60 × 16.7 ms = 1002 ms.
  EXPECT_EQ(frames, 60);
  EXPECT_GT(now - start, 999'999);
  EXPECT_FLOAT_EQ(stats.getFPS(), 60 / 1.002f);
  EXPECT_EQ(stats.formatFrameText().rfind("F: 60 ", 0), 0u);

  // The next window starts at that frame's end and does not count it again.
  for (int i = 0; i < 59; ++i) {
    now += 16'700;
    stats.endFrame();
    EXPECT_FALSE(stats.windowComplete());
  }
  // 59 frames make 985300 µs, so this step is 14699 µs and the 60th frame ends one microsecond
  // short; the 61st completes the window at exactly 1000000 µs.
  now += 999'999 - 59 * 16'700;
  stats.endFrame();
  EXPECT_FALSE(stats.windowComplete());  // 999999 µs is not over a second
  now += 1;
  stats.endFrame();
  EXPECT_TRUE(stats.windowComplete());
  EXPECT_EQ(stats.formatFrameText().rfind("F: 61 ", 0), 0u);
}

TEST_F(FrameStatsTest, SectionsAccumulateIntoTheWindowTheyStopIn) {
  stats.endFrame();
  const int64_t start = now;
  stats.startSection(0);
  now += 120'240;
  stats.stopSection(0);
  stats.startSection(1);
  now += 1'000;
  stats.stopSection(1);
  now += 1'000;
  stats.stopSection(1);  // again from the same start: 1 ms + 2 ms
  stats.stopSection(9);
  stats.startSection(9);
  // With the frame ended below these make 60, so PR shows 120240 / 60 = 2004 µs as 2 ms per frame,
  // and 120240 / 1002000 as 12 % of the window.
  for (int i = 0; i < 59; ++i) stats.endFrame();
  EXPECT_FALSE(stats.windowComplete());
  now = start + 502'000;
  stats.startSection(2);  // runs across the end of the window
  now = start + 1'002'000;
  stats.endFrame();
  ASSERT_TRUE(stats.windowComplete());
  EXPECT_EQ(stats.formatFpsText(), "FPS: 59.88 PR:12% ST:0% LT:0% RT:0% ");
  EXPECT_EQ(stats.formatFrameText(), "F: 60 PR:2(120) ST:0(3) LT:0(0) RT:0(0) ");

  now += 1'000'000;
  // Section 2 ran from 502 ms to 2002 ms; all 1500 ms go to the window holding the stop, though
  // 500 ms lie in the one before.
  stats.stopSection(2);
  stats.endFrame();
  ASSERT_TRUE(stats.windowComplete());
  EXPECT_EQ(stats.formatFrameText(), "F: 1 PR:0(0) ST:0(0) LT:1500(1500) RT:0(0) ");
  EXPECT_EQ(logger.calls, 0);
}

TEST_F(FrameStatsTest, FrameTextTruncatesMilliseconds) {
  stats.endFrame();
  stats.startSection(0);
  now += 2'500;
  stats.stopSection(0);
  now += 500'000;
  stats.endFrame();
  now += 500'000;
  stats.endFrame();
  ASSERT_TRUE(stats.windowComplete());
  // 2500 µs over 2 frames is 1250 µs, shown as 1, and the total of 2.5 ms is shown as 2.
  EXPECT_EQ(stats.formatFrameText(), "F: 2 PR:1(2) ST:0(0) LT:0(0) RT:0(0) ");
}

TEST_F(FrameStatsTest, TextsBeforeAnyWindowDoNotDivideByZero) {
  EXPECT_EQ(stats.formatFrameText(), "F: 0 PR:0(0) ST:0(0) LT:0(0) RT:0(0) ");
  EXPECT_EQ(stats.formatFpsText(), "FPS: 0.00 PR:0% ST:0% LT:0% RT:0% ");
  FrameStats steady(logger);
  EXPECT_EQ(steady.addSection("PR"), 0);
  EXPECT_EQ(steady.addSection("PR"), 1);
}

TEST(FrameTimerTest, StepBetweenTimestamps) {
  SilentLogger logger;
  auto time = std::make_shared<int64_t>(0);
  FrameTimer timer(logger, time);
  EXPECT_EQ(timer.getDeltaSeconds(), 0.0f);
  FrameTimer::setFrameTime(*time, 3'000'000'000);
  // Takes 3 s as the base, so the update below measures only the step of 16666667 ns.
  timer.reset();
  FrameTimer::setFrameTime(*time, 3'016'666'667);
  timer.update();
  EXPECT_NEAR(timer.getDeltaSeconds(), 0.016666667f, 1e-9f);
  timer.update();
  EXPECT_EQ(timer.getDeltaSeconds(), 0.0f);
  try {
    FrameTimer broken(logger, nullptr);
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null timeSource_");
  }
}

}  // namespace
}  // namespace plimo::fx
