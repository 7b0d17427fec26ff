/*
 * Queues closures posted from any thread and runs them on one loop thread, with time taken from
 * the system clock or from one the test moves. Execute stamps each closure with a due time and a
 * sequence number; RunUntilIdle drains what is due through TakeDue. RunUntil and AdvanceBy repeat
 * that drain, the first sleeping until the next due time, the second moving the fake clock to it.
 * One mutex guards the shared state and is free while closures run.
 */
#include "testing/filesync/event_loop_platform_delegate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brannic::testing {

namespace {
constexpr int64_t kNanosPerMilli = 1000000;
}  // namespace

EventLoopPlatformDelegate::EventLoopPlatformDelegate()
    : clock_(Clock::System()), fake_clock_(nullptr), loop_thread_(GetCurrentThreadId()) {}

// Both pointers name the same clock, which the caller keeps alive; a null fake_clock_ is how
// RunUntil and AdvanceBy recognize the system clock.
EventLoopPlatformDelegate::EventLoopPlatformDelegate(FakeClock* clock)
    : clock_(clock), fake_clock_(clock), loop_thread_(GetCurrentThreadId()) {}

EventLoopPlatformDelegate::~EventLoopPlatformDelegate() {
  decltype(queue_) unrun;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unrun.swap(queue_);
  }
  // Destroyed outside the lock: what they hold may post while it goes.
}

Status EventLoopPlatformDelegate::Initialize(const options::InitializeOptions& /*options*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  loop_thread_ = GetCurrentThreadId();
  return SUCCESS;
}

void EventLoopPlatformDelegate::Execute(uint32_t delay_ms, Closure closure) {
  const int64_t due = clock_->MonotonicNanos() + static_cast<int64_t>(delay_ms) * kNanosPerMilli;
  std::lock_guard<std::mutex> lock(mutex_);
  // Numbered under the lock, so closures with equal due times run in the order they entered the
  // queue. The changed number is also what ends RunUntil's wait.
  queue_.push({due, next_sequence_++, std::move(closure)});
  posted_.notify_all();
}

bool EventLoopPlatformDelegate::IsOnline() {
  std::lock_guard<std::mutex> lock(mutex_);
  return online_;
}

void EventLoopPlatformDelegate::ListenForNetworkStatusChange(NetworkListener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void EventLoopPlatformDelegate::SetOnline(bool online) {
  std::vector<NetworkListener> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    online_ = online;
    // A copy, because Execute locks mutex_ itself and would deadlock if called with it held.
    listeners = listeners_;
  }
  for (NetworkListener& listener : listeners) {
    Execute(0, [listener = std::move(listener), online] { listener(online); });
  }
}

bool EventLoopPlatformDelegate::TakeDue(int64_t now_nanos, Closure* closure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty() || queue_.top().due_nanos > now_nanos) return false;
  // The queue hands out const tops; the entry is popped at once, so moving from it is safe.
  *closure = std::move(const_cast<Entry&>(queue_.top()).closure);
  queue_.pop();
  return true;
}

size_t EventLoopPlatformDelegate::RunUntilIdle() {
  CheckLoopThread("RunUntilIdle");
  size_t ran = 0;
  Closure closure;
  while (TakeDue(clock_->MonotonicNanos(), &closure)) {
    closure();
    // Drops the captures while the lock is free; otherwise TakeDue's next assignment would destroy
    // them under mutex_, and a destructor that posts would deadlock.
    closure = nullptr;
    ++ran;
  }
  return ran;
}

bool EventLoopPlatformDelegate::RunUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  CheckLoopThread("RunUntil");
  if (fake_clock_ != nullptr) {
    std::fprintf(stderr, "EventLoopPlatformDelegate::RunUntil needs the system clock\n");
    std::abort();
  }
  const int64_t deadline = clock_->MonotonicNanos() + timeout_ms * kNanosPerMilli;
  for (;;) {
    RunUntilIdle();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t now = clock_->MonotonicNanos();
    if (now >= deadline) return done();
    int64_t wake = deadline;
    if (!queue_.empty() && queue_.top().due_nanos < wake) wake = queue_.top().due_nanos;
    if (wake <= now) continue;
    const uint64_t seen = next_sequence_;
    // The lock is held from reading the queue until the wait begins, so no post slips between.
    // With now at 100 ms, a closure due at 120 and the deadline at 150, the timeout is 20 ms; a
    // post ends it early and wake is worked out again.
    posted_.wait_for(lock, std::chrono::nanoseconds(wake - now),
                     [&] { return next_sequence_ != seen; });
  }
}

void EventLoopPlatformDelegate::AdvanceBy(int64_t ms) {
  CheckLoopThread("AdvanceBy");
  if (fake_clock_ == nullptr) {
    std::fprintf(stderr, "EventLoopPlatformDelegate::AdvanceBy needs a FakeClock\n");
    std::abort();
  }
  const int64_t target = fake_clock_->MonotonicNanos() + ms * kNanosPerMilli;
  for (;;) {
    // From 1000 ms, AdvanceBy(100) with closures due at 1030 and 1130 steps to 1030, runs the
    // first, then moves to 1100 and leaves the second queued.
    RunUntilIdle();
    int64_t next_due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty() || queue_.top().due_nanos > target) break;
      next_due = queue_.top().due_nanos;
    }
    const int64_t now = fake_clock_->MonotonicNanos();
    // Whole milliseconds: every due time is a post time plus whole milliseconds.
    if (next_due > now) fake_clock_->AdvanceMillis((next_due - now) / kNanosPerMilli);
  }
  const int64_t now = fake_clock_->MonotonicNanos();
  if (target > now) fake_clock_->AdvanceMillis((target - now) / kNanosPerMilli);
  RunUntilIdle();
}

size_t EventLoopPlatformDelegate::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

uint64_t EventLoopPlatformDelegate::loop_thread_id() {
  std::lock_guard<std::mutex> lock(mutex_);
  return loop_thread_;
}

void EventLoopPlatformDelegate::CheckLoopThread(const char* function) {
  if (GetCurrentThreadId() == loop_thread_id()) return;
  std::fprintf(stderr, "EventLoopPlatformDelegate::%s called off the loop's thread\n", function);
  std::abort();
}

}  // namespace brannic::testing
