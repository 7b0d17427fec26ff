// The client core's task runner: every closure goes to the platform delegate's Execute, which runs
// it on the thread that drives the client. Posting stops quietly once the platform environment is
// gone, and Shutdown's stop flag drops traced tasks that have not run yet.
#pragma once

#include <cstdint>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/blocking_io.h"
#include "client/base/task_runner.h"
#include "client/common/store_delegates.h"

namespace brannic {

class FILESYNC_EXPORT PlatformTaskRunner : public TaskRunner {
 public:
  // `delegate` must be the one `environment` forwards to; the runner keeps neither alive.
  static std::shared_ptr<PlatformTaskRunner> Create(
      TraceRecorder* trace_recorder, const std::shared_ptr<BlockingIoRunnerHolder>& environment,
      PlatformDelegate* delegate);

  // `delegate` expires together with the platform environment that holds it.
  PlatformTaskRunner(TraceRecorder* trace_recorder, std::weak_ptr<PlatformDelegate> delegate);

  // Hands the closure to the delegate's Execute; dropped when the environment is gone.
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override;
  // Sets the stop flag: traced tasks posted through this runner and not yet run are dropped.
  void Shutdown();

 private:
  std::weak_ptr<PlatformDelegate> delegate_;
};

}  // namespace brannic
