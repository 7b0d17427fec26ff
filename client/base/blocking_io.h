// Supplies the runner for blocking disk work: a dedicated "Blocking Disk IO" thread when the
// initialisation options ask for one, else the client's default runner.
#pragma once

#include <memory>
#include <mutex>

#include "client/FileSyncExport.h"
#include "client/base/thread.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

// What the holder forwards initialisation to (the platform side of the client).
class FILESYNC_EXPORT PlatformInitializer {
 public:
  virtual ~PlatformInitializer() = default;
  virtual Status Initialize(const options::InitializeOptions& options) = 0;
};

class FILESYNC_EXPORT BlockingIoRunnerHolder {
 public:
  BlockingIoRunnerHolder(std::shared_ptr<PlatformInitializer> target,
                         TraceRecorder* trace_recorder);
  ~BlockingIoRunnerHolder();

  // Keeps `default_runner`; (re)starts the dedicated thread when field 9 of the options is set;
  // returns what the target's Initialize returns.
  Status Initialize(const options::InitializeOptions& options,
                    std::weak_ptr<TaskRunner> default_runner);
  // Stops the dedicated thread (queued closures still run); the default runner serves afterwards.
  void StopBlockingIoThread();
  // Whether upload bodies may be read now; this platform always lets them.
  bool AllowsContentTransfer() const { return true; }

 private:
  friend FILESYNC_EXPORT std::shared_ptr<TaskRunner> GetBlockingIoTaskRunner(
      BlockingIoRunnerHolder& holder);

  std::shared_ptr<PlatformInitializer> target_;
  TraceRecorder* trace_recorder_;
  std::mutex mutex_;
  std::weak_ptr<TaskRunner> default_runner_;
  std::unique_ptr<Thread> blocking_thread_;
};

// The dedicated thread's runner, else the default runner (empty when that is gone).
FILESYNC_EXPORT std::shared_ptr<TaskRunner> GetBlockingIoTaskRunner(BlockingIoRunnerHolder& holder);

}  // namespace brannic
