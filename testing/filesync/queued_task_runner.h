// A task runner that any thread may post to and the test's own thread runs, one closure at a
// time in posting order, so the test thread can play the engine's thread and choose exactly
// between which two posted answers something happens. Delays are not waited for.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "client/base/task_runner.h"

namespace brannic::testing {

class QueuedTaskRunner : public TaskRunner {
 public:
  QueuedTaskRunner() : TaskRunner(nullptr) {}
  void PostDelayedTask(uint32_t /*delay_ms*/, Closure closure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(closure));
    posted_.notify_all();
  }
  // Runs the oldest closure, waiting for one to be posted when none is queued.
  void RunNext() {
    Closure next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      posted_.wait(lock, [this] { return !queue_.empty(); });
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next();
  }
  // Runs closures until `done` holds; each wait is for a post, not for time.
  template <typename Predicate>
  void RunUntil(Predicate done) {
    while (!done()) RunNext();
  }
  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Closure> queue_;
};

}  // namespace brannic::testing
