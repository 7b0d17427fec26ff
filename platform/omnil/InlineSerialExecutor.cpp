/*
 * Runs tasks one at a time, in order, on whichever thread adds to an idle queue; adds made
 * meanwhile, even by a task, only queue.
 */
#include "omnil/executor/InlineSerialExecutor.h"

#include "platform/omnil/RunTask.h"

namespace velkor::mobile::omnil::executor {

InlineSerialExecutor::InlineSerialExecutor() = default;
InlineSerialExecutor::~InlineSerialExecutor() = default;

void InlineSerialExecutor::add(Func func) {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(std::move(func));
  if (running_) return;  // the running thread will reach it
  running_ = true;
  while (!queue_.empty()) {
    Func task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    detail::runLogged(task, "inline");
    // Destroyed while unlocked, since destructors of captured objects may call add too.
    task = nullptr;
    lock.lock();
  }
  running_ = false;
}

}  // namespace velkor::mobile::omnil::executor
