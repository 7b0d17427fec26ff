// The task that commits one local mutation: acquires the operation queue, runs the commit flow in
// one store transaction, and commits or rolls back by the flow's status.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/proto/mutation.pb.h"
#include "client/sync/commit_flow.h"
#include "client/sync/sync_task.h"

namespace brannic {

class CloudStore;

// Requires: made, run and destroyed on the engine's thread; the environment's members outlive it.
class FILESYNC_EXPORT CommitTaskImpl : public SyncTask {
 public:
  CommitTaskImpl(SyncTaskName name, const CommitOptions& options,
                 const SyncTaskEnvironment& environment, FileDanceMutationHandler* file_dance,
                 std::unique_ptr<MutateItemRequest> request);
  ~CommitTaskImpl() override;

  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }

 private:
  Status RunInternal(NotificationHelper* collector, fenwel::ds::MutateItemResponse* response,
                     ExecutionContext* context);

  CommitOptions options_;
  LocalStore* local_store_;
  PlatformDelegate* platform_;
  CloudStore* cloud_store_;
  ContentCache* content_cache_;
  ContentContextCache* content_contexts_;
  FileDanceMutationHandler* file_dance_;
  std::unique_ptr<MutateItemRequest> request_;
  ActivityReporter* queue_source_;
  MetricsDelegate* metrics_;
  SyncEngineDelegate* change_sink_;
  SyncTaskName name_;
  std::unique_ptr<TransactionHelper> transaction_helper_;
  ExecutionContextPool* pool_;
  TraceRecorder* tracer_;
  std::shared_ptr<TaskRunner> task_runner_;
  Clock* clock_;
};

}  // namespace brannic
