/*
 * Runs closures on a named thread through a runner with two queues, one for immediate and one for
 * delayed work. Posting fills a queue under the runner's mutex and wakes the loop in Run, which
 * takes work out under the lock but runs it unlocked. Stop sets the quit flag and joins; the loop
 * leaves once no immediate work is left.
 */
#include "client/base/thread.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <system_error>

#include "client/base/trace.h"

namespace brannic {

namespace {

// Linux thread names hold 15 bytes; longer names are cut rather than lost.
constexpr size_t kMaxThreadNameLength = 15;

thread_local Thread* current_thread = nullptr;

// The standard heap functions put the greatest element in front, so the comparison is reversed to
// bring the earliest due time there; equal times go by posting order.
struct LaterDue {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    return a.due_usec != b.due_usec ? a.due_usec > b.due_usec : a.sequence > b.sequence;
  }
};

}  // namespace

std::shared_ptr<ThreadTaskRunner> ThreadTaskRunner::Create(std::string name,
                                                           TraceRecorder* trace_recorder,
                                                           Clock* clock) {
  std::shared_ptr<ThreadTaskRunner> runner(
      new ThreadTaskRunner(std::move(name), trace_recorder, clock));
  runner->self_ = runner;
  return runner;
}

ThreadTaskRunner::ThreadTaskRunner(std::string name, TraceRecorder* trace_recorder, Clock* clock)
    : TaskRunner(trace_recorder), name_(std::move(name)), clock_(clock) {}

void ThreadTaskRunner::PostDelayedTask(uint32_t delay_ms, Closure closure) {
  if (delay_ms > 0) {
    // Widened before multiplying, as a 32-bit product would overflow beyond about 71 minutes.
    int64_t due = NowUsec() + static_cast<int64_t>(delay_ms) * 1000;
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) return;
    delayed_.push_back(DelayedTask{std::move(closure), due, posted_++});
    std::push_heap(delayed_.begin(), delayed_.end(), LaterDue());
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_) return;
    immediate_.push_back(std::move(closure));
  }
  wake_.notify_one();
}

void ThreadTaskRunner::Quit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = true;
  wake_.notify_one();
}

void ThreadTaskRunner::SetOnExit(Closure closure) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_exit_ = std::move(closure);
}

void ThreadTaskRunner::Run(Thread* thread) {
  current_thread = thread;
  pthread_setname_np(pthread_self(), name_.substr(0, kMaxThreadNameLength).c_str());
  std::shared_ptr<ThreadTaskRunner> keep_alive = self_.lock();
  if (TraceRecorder* recorder = trace_recorder()) recorder->RecordCurrentThread(name_);

  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!delayed_.empty()) {
      size_t size = delayed_.size();
      int64_t due = delayed_.front().due_usec;
      // Only this thread removes delayed tasks, so a changed size means a new post, perhaps with
      // an earlier due time; the wait is then computed again from the new front.
      while (!quit_ && immediate_.empty() && delayed_.size() == size) {
        int64_t now = NowUsec();
        if (now >= due) break;
        wake_.wait_for(lock, std::chrono::microseconds(due - now));
      }
    } else {
      while (!quit_ && immediate_.empty() && delayed_.empty()) wake_.wait(lock);
    }

    for (;;) {
      std::deque<Closure> immediate;
      // Taking the whole queue lets closures post to this runner without deadlock; what they post
      // waits for the next pass.
      immediate.swap(immediate_);
      lock.unlock();
      while (!immediate.empty()) {
        immediate.front()();
        immediate.pop_front();
      }
      lock.lock();
      // One due task at a time from the shared heap: one posted meanwhile with an earlier due
      // time runs before the later ones.
      bool ran_delayed = false;
      while (!delayed_.empty() && delayed_.front().due_usec <= NowUsec()) {
        std::pop_heap(delayed_.begin(), delayed_.end(), LaterDue());
        DelayedTask task = std::move(delayed_.back());
        delayed_.pop_back();
        lock.unlock();
        task.closure();
        // Destroys the captured objects while the lock is off, since their destructors may post
        // here.
        task.closure = nullptr;
        lock.lock();
        ran_delayed = true;
      }
      if (!ran_delayed && immediate_.empty()) break;
    }
    // Delayed tasks that are not yet due are left unrun on quit.
    if (quit_ && immediate_.empty()) break;
  }
  Closure on_exit = std::move(on_exit_);
  on_exit_ = nullptr;
  lock.unlock();
  // Runs unlocked and while Thread::Current() still names this thread.
  if (on_exit) on_exit();
  current_thread = nullptr;
}

Thread::Thread(std::string name, TraceRecorder* trace_recorder, Clock* clock)
    : runner_(ThreadTaskRunner::Create(std::move(name), trace_recorder, clock)) {
  try {
    // Started in the constructor body, when all members the loop may reach are initialised.
    thread_ = std::thread([this] { runner_->Run(this); });
  } catch (const std::system_error& error) {
    throw std::system_error(error.code(), "thread constructor failed");
  }
}

Thread::~Thread() {
  Stop();
  runner_.reset();
}

void Thread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second join would throw, so later calls end here.
    if (stopped_) return;
    stopped_ = true;
  }
  runner_->Quit();
  thread_.join();
}

Thread* Thread::Current() { return current_thread; }

void Thread::SetOnExit(Closure closure) { runner_->SetOnExit(std::move(closure)); }

void Thread::PostTask(const Location& location, Closure closure) {
  // A delay of 0 selects the immediate queue.
  runner_->PostDelayedTask(0, runner_->WrapTask(location, std::move(closure)));
}

void Thread::PostDelayedTask(uint32_t delay_ms, const Location& location, Closure closure) {
  runner_->PostDelayedTask(delay_ms, runner_->WrapTask(location, std::move(closure)));
}

}  // namespace brannic
