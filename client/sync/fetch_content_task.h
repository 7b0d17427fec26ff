// The fetch content task: the sync task that downloads a byte range of an item's content into
// the content cache through one fetch content flow. Writes still buffered in the context are
// flushed first, so a download never lands under unflushed local data; requests for the same
// item merge into the flow; fetches of different cache entries run side by side.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/sync/fetch_content_flow.h"
#include "client/sync/sync_task.h"
#include "client/sync/write_content_flow.h"

namespace brannic {

// Requires: made, run and destroyed on the engine's thread; the environment outlives the task.
class FILESYNC_EXPORT FetchContentTaskImpl : public SyncTask {
 public:
  // `flow` works on `context`, which the task keeps alive for it.
  FetchContentTaskImpl(SyncTaskName name, std::shared_ptr<ContentContextImpl> context,
                       std::unique_ptr<FetchContentFlowImpl> flow,
                       const SyncTaskEnvironment& environment);
  ~FetchContentTaskImpl() override;

  void SetStateChangeCallback(Closure callback) override;
  // The result arrives in a task posted to the engine's runner, never inside the call.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  bool Merge(const SyncTask& other) override;
  bool MergeWhenRunning(const SyncTask& other) override;
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;
  ContentContextImpl* content_context() const override { return flow_->content_context(); }
  void AppendTraceArguments(TraceArguments* arguments) const override;

  FetchContentFlowImpl* flow() const { return flow_.get(); }

 private:
  Status RunInternal(ExecutionContext* context);

  SyncTaskName name_;
  std::shared_ptr<ContentContextImpl> context_;
  ContentServices services_;
  bool flushing_ = false;
  std::unique_ptr<FetchContentFlowImpl> flow_;
};

}  // namespace brannic
