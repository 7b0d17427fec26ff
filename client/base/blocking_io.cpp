/*
 * Decides where blocking disk work runs and manages the optional thread for it. Initialize stores
 * the default runner, replaces the thread if asked to, then forwards to the target; lookups prefer
 * the thread while it exists. The mutex guards the thread and the default runner, but threads are
 * destroyed outside it.
 */
#include "client/base/blocking_io.h"

namespace brannic {

namespace {
constexpr char kBlockingIoThreadName[] = "Blocking Disk IO";
}  // namespace

BlockingIoRunnerHolder::BlockingIoRunnerHolder(std::shared_ptr<PlatformInitializer> target,
                                               TraceRecorder* trace_recorder)
    : target_(std::move(target)), trace_recorder_(trace_recorder) {}

BlockingIoRunnerHolder::~BlockingIoRunnerHolder() { StopBlockingIoThread(); }

Status BlockingIoRunnerHolder::Initialize(const options::InitializeOptions& options,
                                          std::weak_ptr<TaskRunner> default_runner) {
  std::unique_ptr<Thread> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    default_runner_ = std::move(default_runner);
    if (options.opaque_flag_9()) previous = std::move(blocking_thread_);
  }
  // Stopped outside the lock: its last closures may ask for the blocking runner.
  previous.reset();
  if (options.opaque_flag_9()) {
    // Until the new thread is stored, lookups fall back to the default runner.
    auto thread = std::make_unique<Thread>(kBlockingIoThreadName, trace_recorder_);
    std::lock_guard<std::mutex> lock(mutex_);
    blocking_thread_ = std::move(thread);
  }
  return target_->Initialize(options);
}

void BlockingIoRunnerHolder::StopBlockingIoThread() {
  std::unique_ptr<Thread> thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    thread = std::move(blocking_thread_);
  }
  // Destroyed after the lock is released, since queued closures may call GetBlockingIoTaskRunner,
  // which takes the same mutex.
  thread.reset();
}

std::shared_ptr<TaskRunner> GetBlockingIoTaskRunner(BlockingIoRunnerHolder& holder) {
  std::lock_guard<std::mutex> lock(holder.mutex_);
  if (holder.blocking_thread_) return holder.blocking_thread_->task_runner();
  return holder.default_runner_.lock();
}

}  // namespace brannic
