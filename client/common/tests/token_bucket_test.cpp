/*
 * Drives the token bucket, its sessions and its filler with a fake clock and a manual task runner,
 * so that each wait is an exact number of milliseconds. A request that cannot be served at once
 * shows up as a posted task; a test advances the clock and then calls RunAll to let it try again.
 * Both steps are needed in that order, since the runner does not wait for the delay and the bucket
 * itself decides by the clock. Capacity changes are checked by moving past the filler's intervals
 * and producing dry events.
 */
#include "client/common/token_bucket.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::FakeClock;
using testing::ManualTaskRunner;
using testing::ScopedLogCapture;

// The bucket keeps pointers to this clock and runner, so the fixture is declared before the bucket
// in each test and is destroyed after it.
struct Fixture {
  std::unique_ptr<TokenBucket> Make(const options::TokenBucketOptions& options = {}) {
    return TokenBucket::Create(&runner, options, &clock);
  }
  FakeClock clock;
  ManualTaskRunner runner;
};

TEST(TokenBucketTest, ThirtyRequestsAtOnceTheNextAfterTheInterval) {
  ScopedLogCapture capture;
  Fixture f;
  auto bucket = f.Make();
  EXPECT_EQ(bucket->max_capacity(), 300);
  EXPECT_EQ(bucket->tokens_per_request(), 10);
  EXPECT_TRUE(capture.sink().Contains(
      "TokenBucket initialized with max_bucket_size of 300, with each request requiring "
      "10.000000 tokens"));
  int served = 0;
  // At 10 tokens a request, the 300 tokens serve exactly 30 calls, and each closure runs inside
  // GetToken without a posted task.
  for (int i = 0; i < 30; ++i) bucket->GetToken([&] { ++served; });
  EXPECT_EQ(served, 30);
  EXPECT_TRUE(f.runner.posted.empty());
  EXPECT_EQ(bucket->dry_count(), 1);  // the 30th took the last ten tokens

  f.clock.AdvanceMillis(400);
  bucket->GetToken([&] { ++served; });
  EXPECT_EQ(served, 30);
  ASSERT_EQ(f.runner.posted.size(), 1u);
  EXPECT_EQ(f.runner.posted[0].first, 600u);  // the rest of the interval
  f.clock.AdvanceMillis(599);
  // At 999 ms one millisecond of the interval is left, so there is no refill yet and the request
  // is posted again with a delay of 1.
  f.runner.RunAll();  // one millisecond early: waits again
  EXPECT_EQ(served, 30);
  ASSERT_EQ(f.runner.posted.size(), 1u);
  EXPECT_EQ(f.runner.posted[0].first, 1u);
  f.clock.AdvanceMillis(1);
  f.runner.RunAll();
  EXPECT_EQ(served, 31);
  EXPECT_TRUE(f.runner.posted.empty());
}

TEST(TokenBucketTest, RatesShapeTheBucket) {
  ScopedLogCapture capture;
  Fixture f;
  options::TokenBucketOptions fast;
  // 1 / 2 gives half a token per request, which is raised to 1; the capacity is then 1 * 30.
  fast.set_min_qps(2);
  auto bucket = f.Make(fast);
  EXPECT_EQ(bucket->tokens_per_request(), 1);
  EXPECT_EQ(bucket->max_capacity(), 30);
  EXPECT_TRUE(capture.sink().Contains(
      ":Create TokenBucket min QPS > 1 currently not supported, changing to 1"));

  options::TokenBucketOptions small;
  // 1 / 0.5 makes 2 tokens per request, and 2 * 0.2 = 0.4 is raised to a capacity of 1, so one
  // request costs more than a full bucket.
  small.set_min_qps(0.5);
  small.set_max_qps(0.2);
  bucket = f.Make(small);
  EXPECT_EQ(bucket->max_capacity(), 1);  // 0.4 is not greater than 1
  EXPECT_EQ(bucket->tokens_per_request(), 2);
  int served = 0;
  bucket->GetToken([&] { ++served; });  // needs two tokens, one per interval
  EXPECT_EQ(served, 0);
  f.clock.AdvanceMillis(1000);
  f.runner.RunAll();
  EXPECT_EQ(served, 1);
}

TEST(TokenBucketTest, OddRatesStayDefined) {
  const float odd[] = {0,
                       -1,
                       std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       1e-30f,
                       1e30f};
  // Tries the 49 pairs of rates; whatever goes in, both sizes must come out as at least 1.
  for (float min_qps : odd) {
    for (float max_qps : odd) {
      ScopedLogCapture capture;
      Fixture f;
      options::TokenBucketOptions options;
      options.set_min_qps(min_qps);
      options.set_max_qps(max_qps);
      auto bucket = f.Make(options);
      EXPECT_GE(bucket->max_capacity(), 1) << min_qps << " " << max_qps;
      EXPECT_GE(bucket->tokens_per_request(), 1) << min_qps << " " << max_qps;
      int served = 0;
      bucket->GetToken([&] { ++served; });
      for (int i = 0; i < 3 && served == 0; ++i) {
        f.clock.AdvanceMillis(1000);
        f.runner.RunAll();
      }
      // Only the upper bound is fixed, because some pairs cannot finish in four refills: 1e-30
      // with 0 gives a capacity of 1 and a request of 2147483647 tokens. A closure must still not
      // run twice.
      EXPECT_LE(served, 1);
    }
  }
  ScopedLogCapture capture;
  Fixture f;
  options::TokenBucketOptions zero;
  zero.set_min_qps(0);
  auto bucket = f.Make(zero);
  EXPECT_EQ(bucket->tokens_per_request(), 10);  // as with the default 0.1
  EXPECT_TRUE(capture.sink().Contains("TokenBucket min QPS 0.000000 is not a positive rate"));
  options::TokenBucketOptions tiny;
  tiny.set_min_qps(1e-30f);  // a request per 1e30 seconds: sizes saturate
  bucket = f.Make(tiny);
  EXPECT_EQ(bucket->tokens_per_request(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(bucket->max_capacity(), std::numeric_limits<int32_t>::max());
}

TEST(TokenBucketTest, ShrinkingHalvesOncePerInterval) {
  ScopedLogCapture capture;
  Fixture f;
  options::TokenBucketOptions options;
  // One token per request times 3 gives the starting capacity of 3.
  options.set_min_qps(1);
  options.set_max_qps(3);
  auto bucket = f.Make(options);
  ASSERT_EQ(bucket->capacity(), 3);
  bucket->DecreaseCapacity();  // not yet 5000 ms since creation
  EXPECT_EQ(bucket->capacity(), 3);
  f.clock.AdvanceMillis(5000);
  bucket->DecreaseCapacity();  // exactly 5000 is not more than 5000
  EXPECT_EQ(bucket->capacity(), 3);
  f.clock.AdvanceMillis(1);
  bucket->DecreaseCapacity();
  // The first call halves 3 to 1 in integer division and restarts the timer, so this one comes too
  // early.
  bucket->DecreaseCapacity();
  EXPECT_EQ(bucket->capacity(), 1);
  EXPECT_TRUE(capture.sink().Contains("BucketFiller decreased capacity to 1"));
  // The interval has passed again, so here the floor of 1 is what stops the decrease.
  f.clock.AdvanceMillis(5001);
  bucket->DecreaseCapacity();
  EXPECT_EQ(bucket->capacity(), 1);
}

// Makes `count` dry events: each interval one request empties the bucket.
void RunDry(Fixture* f, TokenBucket* bucket, int count) {
  for (int i = 0; i < count; ++i) {
    // Expects the first request of each turn to cause a refill, and a capacity that is a multiple
    // of the request size. At 150 and 10, the 15th request takes the last tokens and counts one
    // dry event.
    for (int j = 0; j < bucket->capacity() / bucket->tokens_per_request(); ++j) {
      bucket->GetToken([] {});
    }
    // A whole interval passes, so the next turn starts with a full bucket.
    f->clock.AdvanceMillis(1000);
  }
}

TEST(TokenBucketTest, GrowthNeedsTheDryCountAndTheInterval) {
  ScopedLogCapture capture;
  Fixture f;
  auto bucket = f.Make();
  // Growth is refused at the maximum, so the bucket is first shrunk from 300 to 150 to make room.
  f.clock.AdvanceMillis(5001);
  bucket->DecreaseCapacity();
  ASSERT_EQ(bucket->capacity(), 150);
  RunDry(&f, bucket.get(), 9);
  EXPECT_EQ(bucket->dry_count(), 9);
  // With the nine seconds spent in RunDry the growth timer stands at 69000 ms, so the dry count
  // alone holds growth back.
  f.clock.AdvanceMillis(60000);
  bucket->IncreaseCapacity();
  EXPECT_EQ(bucket->capacity(), 150);  // nine is below the threshold of ten
  RunDry(&f, bucket.get(), 1);
  bucket->IncreaseCapacity();
  // One step adds the tokens of one request, 150 + 10, not a doubling.
  EXPECT_EQ(bucket->capacity(), 160);
  EXPECT_EQ(bucket->dry_count(), 0);
  EXPECT_TRUE(capture.sink().Contains("BucketFiller increased capacity to 160"));
  // Ten dry events meet the threshold again, but just 10000 ms have passed since the growth.
  RunDry(&f, bucket.get(), 10);
  bucket->IncreaseCapacity();  // the interval restarted with the change
  EXPECT_EQ(bucket->capacity(), 160);
}

TEST(TokenBucketTest, SessionsFeedTheirOutcomeBackWhenTheyEnd) {
  ScopedLogCapture capture;
  Fixture f;
  auto bucket = f.Make();
  f.clock.AdvanceMillis(5001);
  {
    // The inner scope matters: the outcome reaches the bucket in the session's destructor.
    auto session = TokenBucketSession::Create(bucket.get());
    int served = 0;
    session->GetToken([&] { ++served; });
    EXPECT_EQ(served, 1);
    for (int i = 0; i < 3; ++i) session->RecordSuccess();
    session->RecordFailure();
  }
  EXPECT_EQ(bucket->capacity(), 150);  // a failure only decreases
  // Without this step 290 of the first 300 tokens would remain, and the 15 requests of the first
  // turn would not empty the bucket.
  f.clock.AdvanceMillis(1000);         // a fresh interval at the new capacity
  RunDry(&f, bucket.get(), 10);
  // Dry count and interval now both allow growth, so the next check shows that a session without
  // an outcome does not ask for it.
  f.clock.AdvanceMillis(60001);
  { TokenBucketSession::Create(bucket.get()); }  // no outcome: nothing
  EXPECT_EQ(bucket->capacity(), 150);
  {
    auto session = TokenBucketSession::Create(bucket.get());
    session->RecordSuccess();
  }
  EXPECT_EQ(bucket->capacity(), 160);
}

// The owner may go while a request waits on its runner (a store shutting down): the re-posted
// step then finds no bucket and drops the request; the sanitized build proves no stale read.
TEST(TokenBucketTest, ARequestWaitingWhenTheBucketGoesIsDropped) {
  ScopedLogCapture capture;
  Fixture f;
  auto bucket = f.Make();
  int served = 0;
  // Serves as a probe: its use count tells how many closures that captured it still exist.
  auto counted = std::make_shared<int>(0);
  // The first 30 closures have run and been released; the 31st waits in the runner's task.
  for (int i = 0; i < 31; ++i) bucket->GetToken([&served, counted] { ++served; });
  ASSERT_EQ(served, 30);
  ASSERT_EQ(f.runner.posted.size(), 1u);
  EXPECT_EQ(counted.use_count(), 2);  // the waiting request holds its closure
  bucket.reset();
  f.clock.AdvanceMillis(1000);
  f.runner.RunAll();
  EXPECT_EQ(served, 30);
  EXPECT_TRUE(f.runner.posted.empty());
  EXPECT_EQ(counted.use_count(), 1);  // and let it go
}

TEST(TokenBucketTest, BucketsThatShareAHoldAreHeldTogether) {
  struct Case {
    const char* name;
    bool hold_before_sharing;  // the pause was asked for before the buckets were joined
    bool through_first;        // the pause is asked for through the first bucket
  };
  const Case cases[] = {{"held through the first", false, true},
                        {"held through the second", false, false},
                        {"a hold taken into the shared one", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    ManualTaskRunner runner;
    auto first = TokenBucket::Create(&runner, options::TokenBucketOptions(), &clock);
    auto second = TokenBucket::Create(&runner, options::TokenBucketOptions(), &clock);
    auto third = TokenBucket::Create(&runner, options::TokenBucketOptions(), &clock);
    TokenBucket* asked = c.through_first ? first.get() : second.get();
    // Here the second bucket is held alone at first, and joining must carry its deadline over to
    // the first.
    if (c.hold_before_sharing) asked->HoldFor(1500);
    second->ShareHoldWith(first.get());
    second->ShareHoldWith(first.get());  // joining again changes nothing
    if (!c.hold_before_sharing) asked->HoldFor(1500);
    int served[3] = {0, 0, 0};
    first->GetToken([&] { ++served[0]; });
    second->GetToken([&] { ++served[1]; });
    third->GetToken([&] { ++served[2]; });
    EXPECT_EQ(served[0], 0);
    EXPECT_EQ(served[1], 0);
    EXPECT_EQ(served[2], 1);  // not joined: not held
    // One millisecond of the hold is left, so both requests are posted again instead of served.
    clock.AdvanceMillis(1499);
    runner.RunAll();
    EXPECT_EQ(served[0] + served[1], 0);
    clock.AdvanceMillis(1);
    runner.RunAll();
    EXPECT_EQ(served[0], 1);
    EXPECT_EQ(served[1], 1);
  }
}

TEST(BucketFillerTest, IntervalsCountFromTheLastReset) {
  FakeClock clock;
  BucketFiller filler(5, 10000, 5000, &clock);
  // Just past both intervals, so the first check fails on its count alone: 4 is below the
  // threshold of 5.
  clock.AdvanceMillis(10001);
  EXPECT_FALSE(filler.ShouldIncrease(4));
  EXPECT_TRUE(filler.ShouldIncrease(5));
  EXPECT_TRUE(filler.ShouldDecrease());
  filler.Reset();
  EXPECT_FALSE(filler.ShouldIncrease(5));
  EXPECT_FALSE(filler.ShouldDecrease());
}

}  // namespace
}  // namespace brannic
