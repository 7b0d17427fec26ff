#include "omnil/executor/ThreadSerialExecutor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/omnil/RunTask.h"
#include "wemble/ThreadName.h"

namespace velkor::mobile::omnil::executor {

// Shared by the owner and the thread, so that the thread may outlive an owner destroyed from
// one of its own tasks.
struct ThreadSerialExecutor::State {
  explicit State(std::string name) : name(std::move(name)) {}

  void loop() {
    wemble::setThreadName(name);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !queue.empty() || stopping; });
      if (queue.empty()) break;  // stopping, and nothing left
      Func task = std::move(queue.front());
      queue.pop_front();
      running = true;
      lock.unlock();
      detail::runLogged(task, name);
      task = nullptr;  // what the task captured goes before the executor counts as idle
      lock.lock();
      running = false;
      if (queue.empty()) idle.notify_all();
    }
    idle.notify_all();
  }

  const std::string name;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Func> queue;
  bool running = false;
  bool stopping = false;
  std::thread thread;
};

ThreadSerialExecutor::ThreadSerialExecutor(std::string name)
    : state_(std::make_shared<State>(std::move(name))) {
  state_->thread = std::thread([state = state_] { state->loop(); });
}

ThreadSerialExecutor::~ThreadSerialExecutor() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
  }
  if (isInExecutorThread()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

void ThreadSerialExecutor::add(Func func) {
  // Notified under the lock: once it is released, the task may run and drop this executor.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->queue.push_back(std::move(func));
  state_->wake.notify_one();
}

bool ThreadSerialExecutor::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->idle.wait_for(lock, timeout,
                               [this] { return state_->queue.empty() && !state_->running; });
}

const std::string& ThreadSerialExecutor::name() const { return state_->name; }

bool ThreadSerialExecutor::isInExecutorThread() const {
  return std::this_thread::get_id() == state_->thread.get_id();
}

}  // namespace velkor::mobile::omnil::executor
