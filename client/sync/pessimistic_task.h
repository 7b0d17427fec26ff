// The pessimistic task: sends one mutation straight to the cloud instead of committing it
// locally first (the engine's path after a commit found no local item to change). The cloud's
// answer and the change it stands for go back to the engine, which merges the change like any
// cloud change; nothing is written locally here.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/sync/sync_task.h"

namespace brannic {

class CloudStore;

class FILESYNC_EXPORT PessimisticTaskImpl : public SyncTask {
 public:
  // `cloud_store` is the engine's and outlives the task.
  PessimisticTaskImpl(SyncTaskName name, const MutateItemRequest& request, CloudStore* cloud_store);
  ~PessimisticTaskImpl() override;

  // Starts the one cloud call and returns; `done` gets the result when the cloud answers, or at
  // once (status 49, nothing sent) for a request type the cloud store has no call for.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }

 private:
  // The cloud store's answer; called at most once.
  void ProcessCloudResponse(const fenwel::ds::MutateItemResponse& response);

  MutateItemRequest request_;
  CloudStore* cloud_store_;
  SyncTaskName name_;
  Done done_;
  // Lets an answer that comes after the task is gone find it so.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
