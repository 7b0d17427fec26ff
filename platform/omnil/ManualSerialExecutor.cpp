/*
 * Tasks wait in queue_ under mutex_ and run on whichever thread calls a run method. Each run call
 * first claims runMutex_ through a RunnerScope, then pulls tasks with takeOne, which holds mutex_
 * just long enough to move one out. Tasks therefore run with mutex_ free and can call add
 * themselves.
 */
#include "omnil/executor/ManualSerialExecutor.h"

#include <stdexcept>

namespace velkor::mobile::omnil::executor {
namespace {

// Marks the calling thread as the runner for one run call.
class RunnerScope {
 public:
  // The check precedes the lock because std::mutex is not recursive: a task that ran its own
  // executor would block on itself. Another thread never stores this thread's id, so the early
  // read is reliable.
  RunnerScope(std::mutex& runMutex, std::atomic<std::thread::id>& runner) : runner_(runner) {
    if (runner.load() == std::this_thread::get_id()) {
      throw std::logic_error("ManualSerialExecutor run from one of its own tasks");
    }
    lock_ = std::unique_lock<std::mutex>(runMutex);
    runner.store(std::this_thread::get_id());
  }
  // The id is cleared before lock_ releases runMutex_; the other order could wipe the next
  // runner's id.
  ~RunnerScope() { runner_.store(std::thread::id()); }

 private:
  std::atomic<std::thread::id>& runner_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace

ManualSerialExecutor::ManualSerialExecutor() = default;

ManualSerialExecutor::~ManualSerialExecutor() { dropPending(); }

void ManualSerialExecutor::add(Func func) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(func));
}

bool ManualSerialExecutor::takeOne(Func& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  task = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

std::size_t ManualSerialExecutor::run() {
  RunnerScope scope(runMutex_, runner_);
  std::size_t queued = pendingCount();
  std::size_t ran = 0;
  Func task;
  while (ran < queued && takeOne(task)) {
    ++ran;
    // Moved into a local so that the task's captures are destroyed before the next task starts.
    Func running = std::move(task);
    running();
  }
  return ran;
}

std::size_t ManualSerialExecutor::runUntilIdle() {
  RunnerScope scope(runMutex_, runner_);
  std::size_t ran = 0;
  Func task;
  while (takeOne(task)) {
    ++ran;
    Func running = std::move(task);
    running();
  }
  return ran;
}

bool ManualSerialExecutor::runOne() {
  RunnerScope scope(runMutex_, runner_);
  Func task;
  if (!takeOne(task)) return false;
  task();
  return true;
}

std::size_t ManualSerialExecutor::dropPending() {
  std::deque<Func> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }
  return dropped.size();  // destroyed here, outside the lock: they may add tasks
}

std::size_t ManualSerialExecutor::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace velkor::mobile::omnil::executor
