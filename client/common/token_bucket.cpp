/*
 * Limits requests by making each one collect a number of tokens from a bucket that is refilled to
 * its capacity at intervals of at least a second. GetToken wraps the closure in a Request, and
 * TakeTokens either runs it at once or posts itself again for the end of the hold or interval.
 * Refills happen inside TakeTokens, with no timer task of their own. Sessions report their outcome
 * when destroyed, which grows or shrinks the capacity through the filler's two timers. The code
 * takes no lock; the hold deadline alone is updated by compare and exchange.
 */
#include "client/common/token_bucket.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/base/logging.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "client/common/token_bucket";
constexpr int64_t kRefillIntervalMs = 1000;
constexpr float kDefaultMinQps = 0.1f;
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
// A server asking for a longer pause is still asked again after an hour.
constexpr int64_t kLongestHoldMs = 3600 * 1000;

// Truncates towards zero; values beyond 32 bits (and NaN) saturate instead of overflowing.
int32_t SaturatingTruncate(float value) {
  // The negated comparison also catches NaN, which compares false with everything. The cast below
  // is undefined outside the 32-bit range, so both ends are handled first.
  if (!(value > -2147483648.0f)) return std::isnan(value) ? 0 : -kInt32Max - 1;
  // The bound is 2^31 because a float cannot hold 2147483647 exactly.
  if (!(value < 2147483648.0f)) return kInt32Max;
  return static_cast<int32_t>(value);
}

// Drops the fraction, so 5000.9 ms counts as 5000 and is not yet more than 5000.
int64_t ElapsedMs(const ElapsedTimer& timer) { return timer.GetElapsedUsecTimeSinceReset() / 1000; }

}  // namespace

BucketFiller::BucketFiller(int32_t threshold, int32_t growth_interval_ms,
                           int32_t shrink_interval_ms, Clock* clock)
    : threshold_(threshold),
      growth_interval_ms_(growth_interval_ms),
      shrink_interval_ms_(shrink_interval_ms),
      growth_timer_(clock),
      shrink_timer_(clock) {}

bool BucketFiller::ShouldIncrease(int32_t count) {
  return count >= threshold_ && ElapsedMs(growth_timer_) > growth_interval_ms_;
}

bool BucketFiller::ShouldDecrease() { return ElapsedMs(shrink_timer_) > shrink_interval_ms_; }

void BucketFiller::Reset() {
  growth_timer_.Reset();
  shrink_timer_.Reset();
}

// The grants of one request still missing, and whether one of them emptied the bucket.
struct TokenBucket::Request {
  int32_t missing;
  // Stays set while the request waits for later refills, so the dry event is still counted when it
  // completes.
  bool emptied = false;
  Closure closure;
};

std::unique_ptr<TokenBucket> TokenBucket::Create(TaskRunner* runner,
                                                 const options::TokenBucketOptions& options,
                                                 Clock* clock) {
  float min_qps = options.min_qps();
  // Must come before the division: zero, negative, infinite and NaN rates would give no usable
  // token count.
  if (!std::isfinite(min_qps) || !(min_qps > 0)) {
    BRANNIC_LOG(ERROR, "TokenBucket min QPS %f is not a positive rate, using %f", min_qps,
                kDefaultMinQps);
    min_qps = kDefaultMinQps;
  }
  float tokens = 1.0f / min_qps;
  if (tokens < 1) {
    BRANNIC_LOG(ERROR, "TokenBucket min QPS > 1 currently not supported, changing to 1");
    tokens = 1;
  }
  const int32_t tokens_per_request = SaturatingTruncate(tokens);
  // Uses the untruncated token count: rates of 0.4 and 3 give 2.5 tokens and a size of 7.5, hence
  // 2 tokens per request and a capacity of 7, not 6.
  const float size = tokens * options.max_qps();
  // A NaN or negative size also fails this comparison and becomes 1, so a refill always brings at
  // least one token.
  const int32_t max_capacity = size > 1 ? SaturatingTruncate(size) : 1;
  BRANNIC_LOG(INFO,
              "TokenBucket initialized with max_bucket_size of %d, with each request requiring %f "
              "tokens",
              max_capacity, tokens);
  return std::unique_ptr<TokenBucket>(
      new TokenBucket(runner, max_capacity, tokens_per_request, options, clock));
}

TokenBucket::TokenBucket(TaskRunner* runner, int32_t max_capacity, int32_t tokens_per_request,
                         const options::TokenBucketOptions& options, Clock* clock)
    : runner_(runner),
      clock_(clock),
      max_capacity_(max_capacity),
      capacity_(max_capacity),
      tokens_per_request_(tokens_per_request),
      refill_timer_(clock),
      filler_(options.successes_before_increase(), options.increase_interval_ms(),
              options.decrease_interval_ms(), clock) {}

// The closure may run before this returns. The request is shared because it may have to travel
// through several posted tasks.
void TokenBucket::GetToken(Closure closure) {
  auto request = std::make_shared<Request>();
  request->missing = tokens_per_request_;
  request->closure = std::move(closure);
  TakeTokens(std::move(request));
}

int64_t TokenBucket::RemainingIntervalMs() const {
  // Zero or negative once the interval is over.
  return kRefillIntervalMs - ElapsedMs(refill_timer_);
}

void TokenBucket::HoldFor(int64_t delay_ms) {
  if (delay_ms <= 0) return;
  // Capped before the multiplication, so a huge delay cannot overflow the nanoseconds.
  const int64_t until = clock_->MonotonicNanos() + std::min(delay_ms, kLongestHoldMs) * 1000000;
  int64_t held = hold_until_nanos_->load();
  // A hold can be lengthened but not shortened. A failed exchange reloads held, so a later
  // deadline set meanwhile ends the loop.
  while (held < until && !hold_until_nanos_->compare_exchange_weak(held, until)) {
  }
}

void TokenBucket::ShareHoldWith(TokenBucket* other) {
  if (other == this || other->hold_until_nanos_ == hold_until_nanos_) return;
  // The later of the two deadlines is stored before the switch, so joining does not cut a running
  // pause short.
  other->hold_until_nanos_->store(
      std::max(other->hold_until_nanos_->load(), hold_until_nanos_->load()));
  hold_until_nanos_ = other->hold_until_nanos_;
}

void TokenBucket::PostTakeTokens(std::shared_ptr<Request> request, int64_t delay_ms) {
  static const Location location("GetTokenInternal", kLogPath, __LINE__);
  std::weak_ptr<bool> alive = alive_;
  runner_->PostDelayedTask(static_cast<uint32_t>(delay_ms),
                           runner_->WrapTask(location, [this, alive, request] {
                             // The weak pointer is tested before this is touched, so a task that
                             // outlives the bucket just drops its request. The test does not keep
                             // the bucket alive, so destruction must not overlap a running task.
                             if (!alive.expired()) TakeTokens(request);
                           }));
}

int64_t TokenBucket::PauseLeftMs() const {
  const int64_t held = hold_until_nanos_->load();
  // Zero means that no hold was ever set.
  if (held == 0) return 0;
  const int64_t left_nanos = held - clock_->MonotonicNanos();
  // Rounded up: a grant a millisecond early would only be held again.
  return left_nanos > 0 ? (left_nanos + 999999) / 1000000 : 0;
}

void TokenBucket::AwaitHold(Closure closure) {
  const int64_t left_ms = PauseLeftMs();
  if (left_ms == 0) {
    closure();
    return;
  }
  static const Location location("AwaitHold", kLogPath, __LINE__);
  std::weak_ptr<bool> alive = alive_;
  runner_->PostDelayedTask(static_cast<uint32_t>(left_ms),
                           runner_->WrapTask(location, [this, alive, closure = std::move(closure)] {
                             // Goes through the check again, since the hold may have been
                             // lengthened during the wait. No tokens are taken on this path.
                             if (!alive.expired()) AwaitHold(closure);
                           }));
}

void TokenBucket::TakeTokens(std::shared_ptr<Request> request) {
  // Checked on every pass before tokens are touched; a half-served request keeps its earlier
  // grants while it waits.
  if (const int64_t left_ms = PauseLeftMs(); left_ms > 0) {
    return PostTakeTokens(std::move(request), left_ms);
  }
  // Each interval starts with a full bucket; tokens never carry over.
  if (first_refill_ || RemainingIntervalMs() < 1) {
    first_refill_ = false;
    // The interval counts from this request, not from a fixed grid, and a changed capacity takes
    // effect here.
    refill_timer_.Reset();
    available_tokens_ = capacity_;
  }
  // Partial grants let a request larger than the bucket finish: 2 tokens at a capacity of 1 take
  // two intervals.
  const int32_t granted = std::min(request->missing, available_tokens_);
  if (granted > 0) {
    available_tokens_ -= granted;
    request->missing -= granted;
    if (available_tokens_ == 0) request->emptied = true;
  }
  if (request->missing == 0) {
    if (request->emptied && dry_count_ < kInt32Max) ++dry_count_;
    // The closure runs last, after the counts are settled, because it may call GetToken again.
    Closure closure = std::move(request->closure);
    closure();
    return;
  }
  // The interval can end between the two clock reads; a negative rest would turn into a huge
  // unsigned delay.
  PostTakeTokens(std::move(request), std::max<int64_t>(RemainingIntervalMs(), 0));
}

void TokenBucket::IncreaseCapacity() {
  if (!filler_.ShouldIncrease(dry_count_) || capacity_ >= max_capacity_) return;
  // Added in 64 bits so that a saturated request size cannot overflow, then capped: 295 + 10 gives
  // 300 if that is the maximum.
  capacity_ = static_cast<int32_t>(
      std::min<int64_t>(max_capacity_, static_cast<int64_t>(capacity_) + tokens_per_request_));
  BRANNIC_LOG(INFO, "BucketFiller increased capacity to %d", capacity_);
  filler_.Reset();
  dry_count_ = 0;
}

void TokenBucket::DecreaseCapacity() {
  // A refused call leaves the timers and the dry count as they are. Above 1, halving cannot reach
  // zero.
  if (!filler_.ShouldDecrease() || capacity_ <= 1) return;
  capacity_ /= 2;
  BRANNIC_LOG(INFO, "BucketFiller decreased capacity to %d", capacity_);
  filler_.Reset();
  dry_count_ = 0;
}

std::unique_ptr<TokenBucketSession> TokenBucketSession::Create(TokenBucket* bucket) {
  return std::unique_ptr<TokenBucketSession>(new TokenBucketSession(bucket));
}

TokenBucketSession::~TokenBucketSession() {
  // One failure outweighs any number of successes, and a session without an outcome changes
  // nothing. The bucket must outlive the session.
  if (failures_ != 0) {
    bucket_->DecreaseCapacity();
  } else if (successes_ != 0) {
    bucket_->IncreaseCapacity();
  }
}

void TokenBucketSession::GetToken(Closure closure) { bucket_->GetToken(closure); }

}  // namespace brannic
