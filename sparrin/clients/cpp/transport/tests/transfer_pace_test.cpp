#include "sparrin/clients/cpp/transport/transfer_pace.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kStart = 5000 * kMs;  // a monotonic clock does not start at 0

// The first millisecond after the start at which an attempt with `limit_ms`, moving `bytes`
// every `every_ms` from its start on (none at the start itself), is behind; -1 when it is not
// behind within `horizon_ms`.
int64_t FirstBehindMs(int64_t limit_ms, int64_t bytes, int64_t every_ms, int64_t horizon_ms) {
  TransferPace pace(limit_ms, kStart);
  for (int64_t t = 0; t <= horizon_ms; ++t) {
    const bool moving = bytes > 0 && t > 0 && t % every_ms == 0;
    if (!pace.Moved(moving ? bytes : 0, kStart + t * kMs)) return t;
  }
  return -1;
}

TEST(TransferPaceTest, AnAttemptEndsOnceItsBytesAreTheLimitsLengthBehindTheFloor) {
  struct Case {
    const char* name;
    int64_t limit_ms;
    int64_t bytes;  // each `every_ms`
    int64_t every_ms;
    int64_t horizon_ms;
    int64_t earliest_ms;  // the first behind lies in [earliest, latest]; -1, -1: never
    int64_t latest_ms;
  };
  const Case cases[] = {
      {"an answer that never comes", 1000, 0, 1, 10000, 1000, 1000},
      {"a held answer, the default limit", 60000, 0, 1, 100000, 60000, 60000},
      {"a byte a second, a 1 s limit", 1000, 1, 1000, 10000, 1000, 1010},
      {"a byte a second, the default limit", 60000, 1, 1000, 100000, 60000, 60200},
      {"a byte every 100 ms", 10000, 1, 100, 100000, 10000, 10300},
      {"half the floor runs twice the limit", 10000, kFloorBytesPerSecond / 4, 500, 100000, 19500,
       20100},
      {"just under the floor ends at last", 1000, kFloorBytesPerSecond / 2 - 1, 500, 600000, 5000,
       600000},
      {"the floor itself goes on", 1000, kFloorBytesPerSecond / 2, 500, 600000, -1, -1},
      {"above the floor goes on", 1000, kFloorBytesPerSecond, 500, 600000, -1, -1},
      {"200 KB/s for ten minutes", 1000, 20000, 100, 600000, -1, -1},
      {"a burst each 900 ms", 1000, 1 << 20, 900, 600000, -1, -1},
      {"no limit, nothing moving", 0, 0, 1, 600000, -1, -1},
      {"a negative limit is none", -5, 0, 1, 600000, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t behind = FirstBehindMs(c.limit_ms, c.bytes, c.every_ms, c.horizon_ms);
    if (c.earliest_ms < 0) {
      EXPECT_EQ(behind, -1);
    } else {
      EXPECT_GE(behind, c.earliest_ms);
      EXPECT_LE(behind, c.latest_ms);
    }
  }
}

// The account never holds more than the limit's length: a large body sent fast earns no time to
// trickle afterwards, and a small one early in the limit earns only its bytes' share.
TEST(TransferPaceTest, BytesEarnTheirShareUpToTheLimitsLength) {
  TransferPace fast(1000, kStart);
  ASSERT_TRUE(fast.Moved(int64_t{100} << 20, kStart + 10 * kMs));
  EXPECT_EQ(fast.Left(kStart + 10 * kMs), 1000 * kMs);
  EXPECT_FALSE(fast.Behind(kStart + 1009 * kMs));
  EXPECT_TRUE(fast.Behind(kStart + 1010 * kMs));

  TransferPace small(10000, kStart);
  ASSERT_TRUE(small.Moved(kFloorBytesPerSecond, kStart + 9000 * kMs));  // a second's share
  EXPECT_EQ(small.Left(kStart + 9000 * kMs), 2000 * kMs);
  EXPECT_TRUE(small.Behind(kStart + 11000 * kMs));
}

// Bytes seen at the look that would find the attempt behind moved before it: they count. Once a
// look found it behind, nothing that moves later undoes it.
TEST(TransferPaceTest, WhatMovedBeforeALookCountsAndNothingAfterFallingBehindUndoesIt) {
  TransferPace looked_late(1000, kStart);
  EXPECT_TRUE(looked_late.Taken(1 << 20, kStart + 1000 * kMs));
  EXPECT_FALSE(looked_late.Behind(kStart + 1999 * kMs));

  TransferPace pace(1000, kStart);
  EXPECT_TRUE(pace.Moved(0, kStart + 999 * kMs));
  EXPECT_EQ(pace.Left(kStart + 999 * kMs), kMs);
  EXPECT_TRUE(pace.Behind(kStart + 1000 * kMs));
  EXPECT_FALSE(pace.Moved(0, kStart + 1000 * kMs));
  EXPECT_EQ(pace.Left(kStart + 1000 * kMs), 0);
  EXPECT_FALSE(pace.Moved(1 << 20, kStart + 1001 * kMs));
  EXPECT_TRUE(pace.Behind(kStart + 1001 * kMs));
  EXPECT_EQ(pace.Left(kStart + 1001 * kMs), 0);
  const Status status = pace.TimedOut();
  EXPECT_EQ(status.error_code(), DEADLINE_EXCEEDED);
  EXPECT_EQ(status.error_message(), "The transfer fell 1000 ms behind 512 bytes a second");
}

// Body bytes a host took may wait in it before they go, at the floor rate at worst: the attempt
// is behind only the limit's length after they could have left, taken whole or in chunks, with
// answer bytes after them. Bytes taken past the limit earn no more than any bytes do.
TEST(TransferPaceTest, ABodyTakenHasItsTimeAtTheFloorBeyondTheLimit) {
  constexpr int64_t kBody = 20 * kFloorBytesPerSecond;  // 20 s at the floor
  TransferPace whole(1000, kStart);
  ASSERT_TRUE(whole.Taken(kBody, kStart + 500 * kMs));
  EXPECT_FALSE(whole.Behind(kStart + 21499 * kMs));
  EXPECT_TRUE(whole.Behind(kStart + 21500 * kMs));

  TransferPace chunks(1000, kStart);
  for (int64_t i = 1; i <= 20; ++i) {
    ASSERT_TRUE(chunks.Taken(kFloorBytesPerSecond, kStart + i * kMs));
  }
  ASSERT_TRUE(chunks.Moved(1 << 20, kStart + 2000 * kMs));
  EXPECT_FALSE(chunks.Behind(kStart + 21000 * kMs));
  EXPECT_TRUE(chunks.Behind(kStart + 21001 * kMs));

  TransferPace late(1000, kStart);
  ASSERT_TRUE(late.Taken(kBody, kStart + 3000 * kMs));
  EXPECT_TRUE(late.Behind(kStart + 4000 * kMs));

  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  TransferPace huge(60000, kStart);
  EXPECT_TRUE(huge.Taken(kMax, kStart + kMs));
  EXPECT_TRUE(huge.Taken(kMax, kStart + 2 * kMs));
  EXPECT_FALSE(huge.Behind(kMax - 1));
}

TEST(TransferPaceTest, ExtremeLimitsAndCountsDoNotOverflow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  TransferPace none(0, kStart);
  EXPECT_EQ(none.Left(kMax), kMax);
  EXPECT_TRUE(none.Moved(kMax, kMax));
  EXPECT_FALSE(none.Behind(kMax));

  TransferPace longest(kMax, kStart);
  EXPECT_FALSE(longest.Behind(kMax / 2));
  EXPECT_TRUE(longest.Moved(kMax, kMax / 2));
  EXPECT_GT(longest.Left(kMax / 2), 0);

  TransferPace usual(60000, kStart);
  EXPECT_TRUE(usual.Moved(kMax, kStart + kMs));
  EXPECT_EQ(usual.Left(kStart + kMs), 60000 * kMs);
  EXPECT_TRUE(usual.Moved(kMax - 1, kStart + 2 * kMs));
  EXPECT_EQ(usual.Left(kStart + 2 * kMs), 60000 * kMs);
}

}  // namespace
}  // namespace sparrin::client
