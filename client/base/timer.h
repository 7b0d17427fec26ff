// A repeating timer on a task runner (first run at once, then one per period) and the exponential
// back-off of failing sync operations; both measure time on the monotonic clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "client/proto/backoff_options.pb.h"
#include "syncbase/clock.h"

namespace brannic {

class FILESYNC_EXPORT Timer {
 public:
  explicit Timer(TaskRunner* runner, Clock* clock = Clock::System());
  // Firings already queued do nothing once the timer is gone.
  ~Timer();

  // Runs `closure` now and then every `period_ms`, each period counted from the previous run.
  void Start(int64_t period_ms, const Location& location, Closure closure);

  bool running() const { return running_; }
  const ElapsedTimer& elapsed() const { return elapsed_; }

 private:
  TaskRunner* runner_;
  ElapsedTimer elapsed_;
  bool running_ = false;
  std::shared_ptr<std::atomic<bool>> stopped_;
};

class FILESYNC_EXPORT ExponentialBackoff {
 public:
  ExponentialBackoff(int64_t initial_delay, int64_t max_delay, int64_t multiplier,
                     Clock* clock = Clock::System());
  // From the option message; its default instance serves when a caller's options lack it.
  explicit ExponentialBackoff(const options::ExponentialBackoffOptions& options,
                              Clock* clock = Clock::System());

  // Starts at the initial delay; then multiplies, growing only by a fraction when increases
  // follow each other within a second, and never beyond the maximum.
  void Increase();
  void Reset() { current_delay_ = 0; }
  // 0 while not backing off.
  int64_t current_delay() const { return current_delay_; }

 private:
  int64_t initial_delay_;
  int64_t max_delay_;
  int64_t multiplier_;
  int64_t current_delay_ = 0;
  Clock* clock_;
  std::unique_ptr<ElapsedTimer> since_increase_;
};

}  // namespace brannic
