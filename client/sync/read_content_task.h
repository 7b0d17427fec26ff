// The read content task: one client read of a range of an opened item's content from its
// content cache entry. Writes not yet in the cache are flushed first, and the context's cache
// reader is opened by the first read that needs one. Reads of one context overlap each other,
// and overlap a running download of it where their bytes are already written.
#pragma once

#include <cstdint>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/sync/sync_task.h"
#include "client/sync/write_content_flow.h"

namespace brannic {

// Requires: made, run and destroyed on the engine's thread; the environment outlives the task.
class FILESYNC_EXPORT ReadContentTaskImpl : public SyncTask {
 public:
  ReadContentTaskImpl(SyncTaskName name, SyncTaskName fetch_content_task_name,
                      std::shared_ptr<ContentContextImpl> context, int64_t offset, int64_t size,
                      const SyncTaskEnvironment& environment);
  ~ReadContentTaskImpl() override;

  // SUCCESS carries at most `size` bytes from `offset`.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;
  ContentContextImpl* content_context() const override { return context_.get(); }
  void AppendTraceArguments(TraceArguments* arguments) const override;

 private:
  Status RunInternal(ExecutionContext* context);

  SyncTaskName name_;
  SyncTaskName fetch_content_task_name_;
  std::shared_ptr<ContentContextImpl> context_;
  int64_t offset_;
  int64_t size_;
  ContentServices services_;
  bool flushing_ = false;
  DataBuffer data_;
};

}  // namespace brannic
