// The start-up repair task: operations cut off while being sent are queued again, trashed
// local-only items and items marked for deletion go, the local id counter is raised past every
// content cache id, items whose content was open for writing are checked against the cache,
// pinned content is locked and fetched when missing, and cache entries nothing needs are removed.
// One store transaction; the seven phase times go to the metrics delegate.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/proto/backoff_options.pb.h"
#include "client/sync/sync_task.h"

namespace brannic {

class ActivityReporter;
class ContentCache;
class ContentPrefetcher;
class LocalStore;
class LocalStoreInterface;
class MetricsDelegate;
class SyncEngineDelegate;

class FILESYNC_EXPORT InitTaskImpl : public SyncTask {
 public:
  // `delegate` hears the transaction's changes; `queue_observer` is given to the queue; content
  // cache answers are brought back through `engine_runner`.
  // `async_store` hands over the permanently deleted items. An operation cut off while being sent
  // counts a try with `backoff`.
  InitTaskImpl(SyncTaskName name, LocalStore* local_store, LocalStoreInterface* async_store,
               ContentCache* content_cache, ContentPrefetcher* prefetcher,
               SyncEngineDelegate* delegate, ActivityReporter* queue_observer,
               MetricsDelegate* metrics, ExecutionContextPool* pool,
               std::shared_ptr<TaskRunner> engine_runner,
               const options::ExponentialBackoffOptions& backoff, Clock* clock = Clock::System());

  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }

 private:
  Status RunInternal(ExecutionContext* context);

  SyncTaskName name_;
  LocalStore* local_store_;
  LocalStoreInterface* async_store_;
  ContentCache* content_cache_;
  ContentPrefetcher* prefetcher_;
  SyncEngineDelegate* delegate_;
  ActivityReporter* queue_observer_;
  MetricsDelegate* metrics_;
  ExecutionContextPool* pool_;
  std::shared_ptr<TaskRunner> engine_runner_;
  options::ExponentialBackoffOptions backoff_;
  Clock* clock_;
};

}  // namespace brannic
