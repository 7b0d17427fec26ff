// The close task: ends one open of an item's content. A shared read context only loses a
// reference; the last close flushes buffered writes, brings the item's content entries up to
// date, releases the context's hold on the cache and closes its cache handles.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/sync/sync_task.h"
#include "client/sync/write_content_flow.h"

namespace brannic {

// The closed content was modified through its context and the item is to be deleted at the next
// start-up; the engine hands it to the caller of the close.
constexpr Status kModifiedItemDeletedOnStartup = static_cast<Status>(44);

// Requires: made, run and destroyed on the engine's thread; the environment outlives the task.
class FILESYNC_EXPORT CloseTaskImpl : public SyncTask {
 public:
  CloseTaskImpl(SyncTaskName name, std::shared_ptr<ContentContextImpl> context,
                const SyncTaskEnvironment& environment);
  ~CloseTaskImpl() override;

  // The result's content_modified tells whether the content was changed through the context.
  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;
  ContentContextImpl* content_context() const override { return context_.get(); }

 private:
  Status UpdateContentEntries(ExecutionContext* context);
  // Drops the entry of a cloud file whose writes lost bytes (lost_write), after its streams.
  void DropLostContent();
  Status RecordPrefetch(fenwel::ds::Item* item, TransactionHelper* helper);
  // `flushed`: no buffered write failed to reach the cache, so none may be left.
  Status CloseStreams(bool flushed, ExecutionContext* context);

  SyncTaskName name_;
  std::shared_ptr<ContentContextImpl> context_;
  ContentContextCache* context_cache_;
  ContentServices services_;
  bool flush_failed_ = false;
};

}  // namespace brannic
