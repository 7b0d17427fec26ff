// Named worker threads. Each Thread owns a ThreadTaskRunner: immediate closures in arrival order
// and delayed closures by due time (on the monotonic clock), served by one loop that sleeps until
// the earliest due time or the next post. Stop drains the immediate queue and what is due.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/task_runner.h"
#include "syncbase/clock.h"

namespace brannic {

class Thread;

class FILESYNC_EXPORT ThreadTaskRunner : public TaskRunner {
 public:
  static std::shared_ptr<ThreadTaskRunner> Create(std::string name, TraceRecorder* trace_recorder,
                                                  Clock* clock);

  // Closures posted after Stop are dropped.
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override;

  const std::string& name() const { return name_; }

 private:
  friend class Thread;
  struct DelayedTask {
    Closure closure;
    int64_t due_usec;
    uint64_t sequence;  // tasks due at once run in the order they were posted
  };

  ThreadTaskRunner(std::string name, TraceRecorder* trace_recorder, Clock* clock);
  int64_t NowUsec() const { return clock_->MonotonicNanos() / 1000; }
  void Run(Thread* thread);
  void Quit();
  void SetOnExit(Closure closure);

  std::string name_;
  Clock* clock_;
  std::weak_ptr<ThreadTaskRunner> self_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Closure on_exit_;
  bool quit_ = false;
  std::deque<Closure> immediate_;
  std::vector<DelayedTask> delayed_;  // a min-heap by due time, then sequence
  uint64_t posted_ = 0;
};

class FILESYNC_EXPORT Thread {
 public:
  // Starts the thread; throws std::system_error "thread constructor failed" when it cannot.
  Thread(std::string name, TraceRecorder* trace_recorder, Clock* clock = Clock::System());
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs what is queued and due, then joins. Requires: called from another thread. Idempotent.
  void Stop();

  const std::string& name() const { return runner_->name(); }
  std::shared_ptr<TaskRunner> task_runner() const { return runner_; }
  // The Thread whose loop runs the caller, or none.
  static Thread* Current();

  // Runs on the thread after its loop has ended.
  void SetOnExit(Closure closure);
  void PostTask(const Location& location, Closure closure);
  void PostDelayedTask(uint32_t delay_ms, const Location& location, Closure closure);

 private:
  std::shared_ptr<ThreadTaskRunner> runner_;
  std::thread thread_;
  std::mutex mutex_;
  bool stopped_ = false;
};

}  // namespace brannic
