/*
 * Repeats a closure by posting one delayed task after another, and computes retry delays that grow
 * with each failure. Timer and its queued tasks share a stop flag, which the tasks test before
 * doing anything.
 */
#include "client/base/timer.h"

#include <algorithm>

namespace brannic {

namespace {

// Posts the repeating firing: it re-arms itself before running the closure.
void ArmRepetition(TaskRunner* runner, std::shared_ptr<std::atomic<bool>> stopped,
                   int64_t period_ms, const Location& location, Closure closure) {
  runner->PostDelayedTask(
      static_cast<uint32_t>(period_ms),
      runner->WrapTask(location, [runner, stopped, period_ms, location, closure]() {
        // Tested before re-arming, so the chain ends at the first firing after the timer is gone.
        // The flag is shared because the task can outlive the Timer.
        if (stopped->load()) return;
        ArmRepetition(runner, stopped, period_ms, location, closure);
        closure();
      }));
}

}  // namespace

Timer::Timer(TaskRunner* runner, Clock* clock)
    : runner_(runner), elapsed_(clock), stopped_(std::make_shared<std::atomic<bool>>(false)) {}

Timer::~Timer() { stopped_->store(true); }

void Timer::Start(int64_t period_ms, const Location& location, Closure closure) {
  running_ = true;
  elapsed_.Reset();
  // The first run is a separate immediate task; the repetition is armed at once and does not wait
  // for it.
  runner_->PostDelayedTask(0, runner_->WrapTask(location, [stopped = stopped_, closure]() {
    if (!stopped->load()) closure();
  }));
  ArmRepetition(runner_, stopped_, period_ms, location, std::move(closure));
}

ExponentialBackoff::ExponentialBackoff(int64_t initial_delay, int64_t max_delay, int64_t multiplier,
                                       Clock* clock)
    : initial_delay_(initial_delay),
      max_delay_(max_delay),
      multiplier_(multiplier),
      clock_(clock) {}

ExponentialBackoff::ExponentialBackoff(const options::ExponentialBackoffOptions& options,
                                       Clock* clock)
    : ExponentialBackoff(options.initial_delay_ms(), options.max_delay_ms(), options.multiplier(),
                         clock) {}

void ExponentialBackoff::Increase() {
  if (!since_increase_) since_increase_ = std::make_unique<ElapsedTimer>(clock_);
  if (current_delay_ == 0) {
    current_delay_ = initial_delay_;
    since_increase_->Reset();
    return;
  }
  // Wrapping multiplication, as the delay arithmetic is defined on 64-bit words.
  int64_t growth = static_cast<int64_t>(static_cast<uint64_t>(current_delay_) *
                                        static_cast<uint64_t>(multiplier_ - 1));
  // A product that wrapped to negative counts as no growth, which leaves the step of 1 below.
  if (growth < 0) growth = 0;
  int64_t elapsed_ms = since_increase_->GetElapsedUsecTimeSinceReset() / 1000;
  if (elapsed_ms < 1) {
    growth /= 1000;
  } else if (elapsed_ms < 1000) {
    // With delay 100 and multiplier 2 the full growth is 100. After 250 ms it is divided by 4,
    // giving 125; after 800 ms by at least 2, giving 150; after a second or more the delay becomes
    // 200.
    growth /= std::max<int64_t>(2, 1000 / elapsed_ms);
  }
  // Integer division can bring growth to 0, so the delay still rises by 1.
  int64_t next = growth == 0 ? current_delay_ + 1 : current_delay_ + growth;
  current_delay_ = std::min(next, max_delay_);
  since_increase_->Reset();
}

}  // namespace brannic
