/*
 * Checks the thread checks, clocks, byte buffers and text helpers against exact results. Most
 * tests build their object on the stack and share no state; log output is read through a capture
 * that lives only as long as its scope. Where a second thread takes part it is joined before
 * results are read, so the assertions see finished writes. The clock tests use a fake clock where
 * exact times matter and the real system clocks with wide margins elsewhere.
 */
#include <cstring>
#include <thread>
#include <time.h>

#include <gtest/gtest.h>

#include "client/base/data_buffer.h"
#include "client/base/text_helpers.h"
#include "client/base/thread_checker.h"
#include "syncbase/clock.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

TEST(ThreadCheckerTest, ReportsOnlyCallsFromAnotherThread) {
  testing::ScopedLogCapture capture;
  ThreadChecker checker;
  // The log shows the path, its last component and the line, here
  // "client/common/local_store:local_store:321"; the function name "PersistItems" does not appear
  // in the expected text.
  Location caller("PersistItems", "client/common/local_store", 321);
  checker.AssertCalledOnConstructionThread(caller);
  EXPECT_TRUE(capture.sink().lines().empty());
  uint64_t other_id = 0;
  std::thread other([&] {
    // Stored on the other thread because its id is known only there; the join below makes the
    // value readable here without a lock.
    other_id = GetCurrentThreadId();
    checker.AssertCalledOnConstructionThread(caller);
  });
  other.join();
  auto lines = capture.sink().lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, ERROR);
  // The "29" is a constant in the checker, not the real source line, so moving code there leaves
  // this text valid.
  std::string expected =
      "thread_checker:29:AssertCalledOnConstructionThread Location: "
      "client/common/local_store:local_store:321 - Current thread-ID: " +
      std::to_string(other_id) +
      " vs construction thread-ID: " + std::to_string(GetCurrentThreadId());
  EXPECT_NE(lines[0].text.find(expected), std::string::npos) << lines[0].text;
}

TEST(ThreadCheckerTest, EachCheckReportsOnceFromTheThreadItForbidsAndTheCallerGoesOn) {
  const uint64_t construction = GetCurrentThreadId();
  Location caller("IsOnline", "client/common/background_thread_platform_delegate", 46);
  struct Case {
    const char* name;
    bool on_construction_thread;
    bool not_on_construction;  // which check runs
    // Holds only the start of the message, cut before the thread id, which differs from run to
    // run.
    const char* expected;      // empty: no line
  };
  const Case cases[] = {
      {"called check, right thread", true, false, ""},
      {"called check, other thread", false, false,
       "thread_checker:29:AssertCalledOnConstructionThread Location: "
       "client/common/background_thread_platform_delegate:background_thread_platform_delegate:"
       "46 - Current thread-ID: "},
      {"not-called check, other thread", false, true, ""},
      {"not-called check, construction thread", true, true,
       "thread_checker:40:AssertNotCalledOnConstructionThread Location: "
       "client/common/background_thread_platform_delegate:background_thread_platform_delegate:"
       "46 - Running on construction thread (ID: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the count of one line below cannot include lines of an
    // earlier case.
    testing::ScopedLogCapture capture;
    // Becomes true only if the check returns, which proves that a failed check logs and does not
    // abort or throw.
    bool went_on = false;
    auto check = [&] {
      if (c.not_on_construction) {
        AssertNotCalledOnConstructionThread(construction, caller);
      } else {
        AssertCalledOnConstructionThread(construction, caller);
      }
      went_on = true;
    };
    if (c.on_construction_thread) {
      check();
    } else {
      std::thread other(check);
      // The lambda refers to locals of this iteration, so the thread must end before they go out
      // of scope.
      other.join();
    }
    EXPECT_TRUE(went_on);
    auto lines = capture.sink().lines();
    if (*c.expected == 0) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ERROR);
    EXPECT_NE(lines[0].text.find(c.expected), std::string::npos) << lines[0].text;
    // Only in this case is the reported id known beforehand: it is the construction thread's own,
    // so the whole "(ID: n)" part can be compared.
    if (c.not_on_construction) {
      EXPECT_NE(lines[0].text.find("(ID: " + std::to_string(construction) + ")"),
                std::string::npos);
    }
  }
}

TEST(ClockTest, ElapsedTimerFollowsTheMonotonicClockNotTheWallClock) {
  testing::FakeClock clock;
  ElapsedTimer timer(&clock);
  clock.AdvanceMillis(1);
  clock.SetWallMicros(0);  // the time of day jumps far back
  clock.AdvanceMillis(0);
  // One millisecond of monotonic time is 1000 microseconds; a timer on the wall clock would have
  // followed the jump to 0 instead.
  EXPECT_EQ(timer.GetElapsedUsecTimeSinceReset(), 1000);
  timer.Reset();
  EXPECT_EQ(timer.GetElapsedUsecTimeSinceReset(), 0);
  EXPECT_EQ(timer.GetResetTimeUsec(), clock.MonotonicNanos() / 1000);
}

TEST(ClockTest, SystemClocksReadTheirSources) {
  timespec monotonic{};
  // Read before the tested function: the monotonic clock never runs backwards, so the later
  // reading cannot be smaller. The upper margin is 10 seconds, in microseconds.
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  int64_t expected = static_cast<int64_t>(monotonic.tv_sec) * 1000000 + monotonic.tv_nsec / 1000;
  int64_t elapsed_clock = GetElapsedClockUsec();
  EXPECT_GE(elapsed_clock, expected);
  EXPECT_LT(elapsed_clock - expected, 10000000);

  timespec realtime{};
  clock_gettime(CLOCK_REALTIME, &realtime);
  int64_t wall = GetCurrentTimeUsec();
  // Only whole seconds of the reference are used, so up to one second of the difference is
  // rounding; the absolute value allows for either sign.
  EXPECT_LT(std::llabs(wall - (static_cast<int64_t>(realtime.tv_sec) * 1000000)), 10000000);
  EXPECT_EQ(GetCurrentTimeMsec() / 1000, wall / 1000000);
}

TEST(ClockTest, ThreadCpuTimerCountsThisThreadsWork) {
  ThreadCpuTimer timer;
  // Volatile keeps the compiler from removing the loop, which has to burn measurable CPU time.
  volatile uint64_t x = 0;
  for (int i = 0; i < 5000000; ++i) x = x + i;
  EXPECT_GT(timer.GetElapsedUsec(), 0);
  EXPECT_GE(GetThreadCpuTimeUsec(), timer.GetStartUsec());
}

// The capacities follow the larger of twice the old capacity and the requested size: 10 to 100 is
// exact as 20 is too small, 150 gives 200, and 500 is exact as 400 is too small.
TEST(DataBufferTest, GrowsGeometricallyAndKeepsItsBytes) {
  DataBuffer buffer("0123456789", 10);
  EXPECT_EQ(buffer.size(), 10);
  EXPECT_EQ(buffer.capacity(), 10);
  buffer.Resize(100);
  EXPECT_EQ(buffer.capacity(), 100);
  buffer.Resize(150);
  EXPECT_EQ(buffer.capacity(), 200);
  buffer.Resize(500);
  EXPECT_EQ(buffer.capacity(), 500);
  EXPECT_EQ(std::memcmp(buffer.data(), "0123456789", 10), 0);
  // Shrinking keeps the first three bytes, and the append continues right behind them.
  buffer.Resize(3);
  buffer.Append("ab", 2);
  EXPECT_EQ(buffer.size(), 5);
  EXPECT_EQ(std::memcmp(buffer.data(), "012ab", 5), 0);

  // Clear gives up the storage as well as the size, so the next append starts from capacity 0 and
  // gets exactly 10.
  buffer.Clear();
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_EQ(buffer.capacity(), 0);
  EXPECT_EQ(buffer.data(), nullptr);
  buffer.Append("abcdefghij", 10);
  EXPECT_EQ(buffer.size(), 10);
  EXPECT_EQ(buffer.capacity(), 10);
}

TEST(DataBufferTest, MovesWithoutCopyingAndListsSumTheirChunks) {
  DataBuffer source("abc", 3);
  const uint8_t* bytes = source.data();
  DataBufferList list(std::move(source));
  EXPECT_EQ(source.data(), nullptr);
  // The same address before and after proves that the bytes changed owner and were not copied.
  EXPECT_EQ(list.chunks().front().data(), bytes);
  list.PushBack(DataBuffer());
  list.PushBack(DataBuffer("1234567", 7));
  // 3 + 0 + 7: an empty buffer in the list adds nothing to the total.
  EXPECT_EQ(list.TotalSize(), 10);
  EXPECT_FALSE(list.empty());
  EXPECT_TRUE(DataBufferList().empty());
  EXPECT_EQ(DataBufferList().TotalSize(), 0);
}

// 16711935 is 0xff00ff. A "0x" after the '#' is accepted because strtoll allows it in base 16, and
// 7fffffffffffffff is refused because that value also marks overflow.
TEST(TextHelpersTest, ParsesAndFormatsColours) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {{"#ff00ff", true, 16711935},
               {"ff00ff", true, 16711935},
               {"#", false, 0},
               {"", false, 0},
               {"12g", false, 0},
               {"#0x10", true, 16},
               {"#7fffffffffffffff", false, 0},
               {"#ffffffffffffffffff", false, 0}};
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(ParseColorRgb(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_EQ(FormatColorRgb(255), "#0000ff");
  EXPECT_EQ(FormatColorRgb(16777215), "#ffffff");
  // 16777216 is 0x1000000, the first value that needs a seventh digit.
  EXPECT_EQ(FormatColorRgb(16777216), "");
  EXPECT_EQ(FormatColorRgb(-1), "");
}

// E2 announces three bytes and F0 four, so shorter tails go together with their lead byte. A text
// made up of continuation bytes alone stays as it is, since no lead byte is found.
TEST(TextHelpersTest, TrimsAnIncompleteUtf8Tail) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"ab\xE2\x82", "ab"}, {"ab\xE2\x82\xAC", "ab\xE2\x82\xAC"},
      {"a\x80\x80", "a"},   {"\x80\x80", "\x80\x80"},
      {"x\xC3", "x"},       {"x\xC3\xA9", "x\xC3\xA9"},
      {"\xF0\x9F\x98", ""}, {"", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    TrimIncompleteUtf8Tail(&text);
    EXPECT_EQ(text, c.out);
  }
}

}  // namespace
}  // namespace brannic
