// The task runner interface every poster uses, the traced-task wrapper (each posted closure runs
// inside a "RunTask" span and is skipped once the runner's cancel flag is set), and two small
// posting helpers: a runner bound to a delay, and a coalescing task that runs once per burst.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/logging.h"

namespace brannic {

class TraceRecorder;

using Closure = std::function<void()>;

class FILESYNC_EXPORT TaskRunner {
 public:
  explicit TaskRunner(TraceRecorder* trace_recorder);
  virtual ~TaskRunner();

  // Runs `closure` after `delay_ms` (0: as soon as possible) on the runner's thread.
  virtual void PostDelayedTask(uint32_t delay_ms, Closure closure) = 0;

  // Posts `closure` traced as "RunTask" at `location`.
  void PostTask(const Location& location, Closure closure);
  // The traced form of `closure` for this runner.
  Closure WrapTask(const Location& location, Closure closure) const;

  TraceRecorder* trace_recorder() const { return trace_recorder_; }
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_flag_; }

 private:
  TraceRecorder* trace_recorder_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
};

// A runner and the delay with which everything is posted through it.
struct FILESYNC_EXPORT BoundTaskRunner {
  void PostTask(const Location& location, Closure closure) const;

  TaskRunner* runner = nullptr;
  int32_t delay_ms = 0;
};

// Runs a closure once however often it is scheduled before that run begins.
class FILESYNC_EXPORT CoalescingTask {
 public:
  explicit CoalescingTask(TaskRunner* runner);
  // Dropped while a run is pending; a Schedule from inside the closure posts a new run.
  void Schedule(int64_t delay_ms, const Location& location, Closure closure);
  bool pending() const { return pending_->load(); }

 private:
  TaskRunner* runner_;
  std::shared_ptr<std::atomic<bool>> pending_;
};

}  // namespace brannic
