/*
 * Forwards closures to the platform delegate while holding only a weak reference, so the runner
 * never prolongs the environment's life.
 */
#include "client/common/platform_task_runner.h"

namespace brannic {

std::shared_ptr<PlatformTaskRunner> PlatformTaskRunner::Create(
    TraceRecorder* trace_recorder, const std::shared_ptr<BlockingIoRunnerHolder>& environment,
    PlatformDelegate* delegate) {
  // An aliasing reference: locking it keeps the environment, and so its delegate, alive.
  std::shared_ptr<PlatformDelegate> through_environment(environment, delegate);
  return std::make_shared<PlatformTaskRunner>(trace_recorder, through_environment);
}

PlatformTaskRunner::PlatformTaskRunner(TraceRecorder* trace_recorder,
                                       std::weak_ptr<PlatformDelegate> delegate)
    : TaskRunner(trace_recorder), delegate_(std::move(delegate)) {}

void PlatformTaskRunner::PostDelayedTask(uint32_t delay_ms, Closure closure) {
  // The locked reference keeps the environment alive until Execute returns.
  std::shared_ptr<PlatformDelegate> delegate = delegate_.lock();
  if (!delegate) return;
  delegate->Execute(delay_ms, std::move(closure));
}

// PostDelayedTask doesn't look at this flag, so closures posted afterwards still reach the
// delegate.
void PlatformTaskRunner::Shutdown() { cancel_flag()->store(true); }

}  // namespace brannic
