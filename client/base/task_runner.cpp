/*
 * Gives posted closures a cancel check and a trace span that take effect when they run, not when
 * they are posted. Tasks share ownership of the cancel flag but hold the recorder as a plain
 * pointer, so the recorder must outlive them. Both PostTask forms wrap first and then post, while
 * CoalescingTask builds its own wrapper because it also has to clear its pending flag.
 */
#include "client/base/task_runner.h"

#include "client/base/trace.h"

namespace brannic {

namespace {

constexpr char kRunTask[] = "RunTask";

Closure MakeTracedTask(std::shared_ptr<std::atomic<bool>> cancel, const Location& location,
                       Closure closure, TraceRecorder* recorder) {
  return [cancel = std::move(cancel), location, closure = std::move(closure), recorder]() {
    if (cancel->load()) return;
    TraceSpanRef span = BeginTrace(0, recorder, location, kRunTask);
    closure();
    EndTraceSpan(&span);
  };
}

}  // namespace

TaskRunner::TaskRunner(TraceRecorder* trace_recorder)
    : trace_recorder_(trace_recorder), cancel_flag_(std::make_shared<std::atomic<bool>>(false)) {}

TaskRunner::~TaskRunner() = default;

Closure TaskRunner::WrapTask(const Location& location, Closure closure) const {
  return MakeTracedTask(cancel_flag_, location, std::move(closure), trace_recorder_);
}

void TaskRunner::PostTask(const Location& location, Closure closure) {
  PostDelayedTask(0, WrapTask(location, std::move(closure)));
}

void BoundTaskRunner::PostTask(const Location& location, Closure closure) const {
  runner->PostDelayedTask(static_cast<uint32_t>(delay_ms),
                          runner->WrapTask(location, std::move(closure)));
}

CoalescingTask::CoalescingTask(TaskRunner* runner)
    : runner_(runner), pending_(std::make_shared<std::atomic<bool>>(false)) {}

void CoalescingTask::Schedule(int64_t delay_ms, const Location& location, Closure closure) {
  // The exchange lets one of several concurrent callers through. The first call's delay and
  // closure win; those of a dropped call are discarded.
  if (pending_->exchange(true)) return;
  runner_->PostDelayedTask(static_cast<uint32_t>(delay_ms),
                           [cancel = runner_->cancel_flag(), pending = pending_, location,
                            recorder = runner_->trace_recorder(), closure = std::move(closure)]() {
                             if (cancel->load()) return;
                             TraceSpanRef span = BeginTrace(0, recorder, location, kRunTask);
                             // Cleared before the closure runs: cleared afterwards, a Schedule
                             // made inside the closure would be dropped.
                             pending->store(false);
                             closure();
                             EndTraceSpan(&span);
                           });
}

}  // namespace brannic
