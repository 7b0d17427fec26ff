// The adaptive rate limit of requests to the cloud files service: a token bucket refilled once a
// second whose capacity grows slowly while requests succeed and the bucket keeps running dry,
// and halves after failures. Callers take a session, ask it for a token before each request,
// record outcomes on it and drop it, which feeds the outcome back into the capacity.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/proto/backoff_options.pb.h"
#include "syncbase/clock.h"

namespace brannic {

// Decides when a capacity may change: growth after enough dry events and a growth interval,
// shrinking after a shrink interval, both counted from the last change.
class FILESYNC_EXPORT BucketFiller {
 public:
  BucketFiller(int32_t threshold, int32_t growth_interval_ms, int32_t shrink_interval_ms,
               Clock* clock = Clock::System());
  virtual ~BucketFiller() = default;

  virtual bool ShouldIncrease(int32_t count);
  virtual bool ShouldDecrease();
  // Restarts both intervals.
  virtual void Reset();

 private:
  int32_t threshold_;
  int32_t growth_interval_ms_;
  int32_t shrink_interval_ms_;
  ElapsedTimer growth_timer_;
  ElapsedTimer shrink_timer_;
};

// Requires: the bucket, its sessions and everything posted to its runner are used on the runner's
// thread only, and the bucket outlives its sessions. A token request never blocks: the closure
// runs inside GetToken when tokens are free, else from a task posted for the rest of the
// interval. Requests still waiting when the bucket goes are dropped without running.
class FILESYNC_EXPORT TokenBucket {
 public:
  // A minimum rate that is not a finite positive number is taken as 0.1 (with an ERROR log);
  // one above one request a second as one. Sizes beyond 32 bits saturate.
  static std::unique_ptr<TokenBucket> Create(TaskRunner* runner,
                                             const options::TokenBucketOptions& options,
                                             Clock* clock = Clock::System());
  virtual ~TokenBucket() = default;

  // Takes the tokens of one request, then runs `closure` once.
  virtual void GetToken(Closure closure);
  // Called by sessions when they end.
  virtual void IncreaseCapacity();
  virtual void DecreaseCapacity();
  // The server asked for no request before `delay_ms` from now (a Retry-After): tokens are
  // granted again only then. A shorter hold than one already set changes nothing.
  virtual void HoldFor(int64_t delay_ms);
  // Runs `closure` once no hold is in force, taking no token: a request the rate does not count
  // (the next page of a listing under way, a raw call) still waits for a Retry-After.
  virtual void AwaitHold(Closure closure);
  // What is left of the hold in whole milliseconds, rounded up; 0 when none is in force. Unlike
  // the rest, callable on any thread.
  int64_t PauseLeftMs() const;
  // From now on this bucket keeps one hold with `other`: a pause asked for through either holds
  // both (buckets that draw on one host). Requires: the same runner and clock.
  void ShareHoldWith(TokenBucket* other);

  int32_t capacity() const { return capacity_; }
  int32_t max_capacity() const { return max_capacity_; }
  int32_t tokens_per_request() const { return tokens_per_request_; }
  int32_t dry_count() const { return dry_count_; }

 private:
  struct Request;

  TokenBucket(TaskRunner* runner, int32_t max_capacity, int32_t tokens_per_request,
              const options::TokenBucketOptions& options, Clock* clock);
  // Grants what it can of `request` now and posts itself for the rest.
  void TakeTokens(std::shared_ptr<Request> request);
  void PostTakeTokens(std::shared_ptr<Request> request, int64_t delay_ms);
  int64_t RemainingIntervalMs() const;

  TaskRunner* runner_;
  Clock* clock_;
  int32_t max_capacity_;
  int32_t capacity_;
  int32_t tokens_per_request_;
  bool first_refill_ = true;
  ElapsedTimer refill_timer_;
  BucketFiller filler_;
  int32_t available_tokens_ = 0;
  int32_t dry_count_ = 0;
  // Monotonic time before which no token is granted; 0 when the server asked for no pause.
  // Shared by the buckets that hold together.
  // Atomic: PauseLeftMs reads it from any thread.
  std::shared_ptr<std::atomic<int64_t>> hold_until_nanos_ =
      std::make_shared<std::atomic<int64_t>>(0);
  // Tasks still on the runner when the bucket goes find this expired.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One caller's batch of requests; its outcome reaches the bucket when it is destroyed.
class FILESYNC_EXPORT TokenBucketSession {
 public:
  // Requires: `bucket` outlives the session.
  static std::unique_ptr<TokenBucketSession> Create(TokenBucket* bucket);
  // Any failure shrinks the capacity; otherwise any success lets it grow.
  virtual ~TokenBucketSession();

  virtual void GetToken(Closure closure);
  virtual void RecordSuccess() { ++successes_; }
  virtual void RecordFailure() { ++failures_; }
  virtual void HoldFor(int64_t delay_ms) { bucket_->HoldFor(delay_ms); }

 private:
  explicit TokenBucketSession(TokenBucket* bucket) : bucket_(bucket) {}

  TokenBucket* bucket_;
  int32_t successes_ = 0;
  int32_t failures_ = 0;
};

}  // namespace brannic
