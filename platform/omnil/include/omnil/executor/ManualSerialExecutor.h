// A serial executor for deterministic tests: added tasks wait in a queue until the test runs
// them, on the test's own thread, so a test decides exactly when each continuation happens.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "omnil/executor/OmnilExecutorExport.h"
#include "omnil/executor/SerialExecutor.h"

namespace velkor::mobile::omnil::executor {

class OMNIL_EXECUTOR_EXPORT ManualSerialExecutor final : public SerialExecutor {
 public:
  ManualSerialExecutor();
  // Destroys the tasks still queued without running them.
  ~ManualSerialExecutor() override;

  // Thread-safe; never runs the task.
  void add(Func func) override;

  // Runs the tasks queued when called (not those they add); returns how many ran.
  // An exception from a task reaches the caller; the tasks after it stay queued.
  // Requires (for all run calls): not called from one of this executor's tasks.
  std::size_t run();
  // Runs tasks until the queue is empty, including tasks added meanwhile; returns how many.
  std::size_t runUntilIdle();
  // Runs the oldest task if there is one; returns whether one ran.
  bool runOne();
  // Destroys the queued tasks without running them; returns how many.
  std::size_t dropPending();

  std::size_t pendingCount() const;

 private:
  bool takeOne(Func& task);

  mutable std::mutex mutex_;
  std::deque<Func> queue_;
  std::mutex runMutex_;  // one runner at a time keeps the tasks serial
  std::atomic<std::thread::id> runner_{};
};

}  // namespace velkor::mobile::omnil::executor
