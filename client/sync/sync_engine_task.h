// The engine's retry wrapper: owns one task (the fetch task) and runs it again, from a fresh copy,
// while it ends saying the cloud could not be reached: after a growing back-off delay, or, when
// the device is offline and the engine allows it, as soon as the network is back. Towards the task
// manager it is the wrapped task: scheduling questions are passed on.
#pragma once

#include <cstdint>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/proto/backoff_options.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/sync/sync_task.h"
#include "syncbase/clock.h"

namespace brannic {

class MetricsDelegate;
class NetworkChangeNotifier;

// Requires: made, run and destroyed on the engine's thread; the notifier, runner, pool, metrics
// delegate and clock outlive the wrapper.
class FILESYNC_EXPORT SyncEngineTask : public SyncTask {
 public:
  struct Settings {
    // An offline failure waits for the network instead of backing off.
    bool retry_when_online = false;
    int32_t max_retries = 50;
    int32_t backoff_multiplier = 2;
    int64_t initial_delay_ms = 200;
    // The largest back-off delay, and the longest wait for the network.
    int64_t max_delay_ms = 3600000;

    // The fetch retries of `options`: their back-off message and the wait-for-network flag.
    static Settings ForFetch(const options::InitializeOptions& options);
  };

  // `task` must be copyable through Clone, or it runs only once.
  SyncEngineTask(std::unique_ptr<SyncTask> task, Settings settings,
                 NetworkChangeNotifier* network_notifier, TaskRunner* task_runner,
                 ExecutionContextPool* context_pool, MetricsDelegate* metrics,
                 Clock* clock = Clock::System());
  ~SyncEngineTask() override;

  // The wrapper itself is never copied.
  std::unique_ptr<SyncTask> Clone() const override { return nullptr; }
  bool IsRetryWrapper() const override { return true; }
  // Kept and handed to every fresh copy as well.
  void SetStateChangeCallback(Closure callback) override;
  // `done` runs after the wrapper's context is back in the pool; a context cancelled by shutdown
  // never calls it.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  // Another wrapper is asked about through the task it wraps.
  bool Merge(const SyncTask& other) override;
  bool MergeWhenRunning(const SyncTask& other) override;
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;
  ContentContextImpl* content_context() const override;
  bool HasCopyOperation() const override;
  bool CreatesTeamFenwel() const override;
  void AppendTraceArguments(TraceArguments* arguments) const override;

  const SyncTask& wrapped() const { return *task_; }
  // What the last run ended with; INTERRUPTED until a run has ended.
  Status last_status() const { return last_status_; }

 private:
  struct Wait;

  Status RunInternal(SyncTaskResult* result, ExecutionContext* context);
  // One run of the current task; its result lands in `result`.
  Status RunAttempt(SyncTaskResult* result, ExecutionContext* context);
  // Suspends until the wait's resume arrives; INTERRUPTED when the context is cancelled first.
  static Status AwaitResume(const std::shared_ptr<Wait>& wait, ExecutionContext* context);

  SyncTaskName name_;
  std::unique_ptr<SyncTask> task_;
  Settings settings_;
  NetworkChangeNotifier* network_notifier_;
  TaskRunner* task_runner_;
  ExecutionContextPool* context_pool_;
  MetricsDelegate* metrics_;
  Clock* clock_;
  Closure state_change_callback_;
  Status last_status_ = INTERRUPTED;
};

}  // namespace brannic
