// Writing an opened item's content: small writes collect in the context's buffer and reach the
// content cache in batches; before the first change of content not complete in the cache the
// cloud revision is downloaded under it; the item is marked "dirty-handle" before the first
// byte reaches the cache; a flush or truncate records the local size and time on the item and
// queues (or refreshes) the upload, unless the item must not be uploaded.
#pragma once

#include <cstdint>
#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/proto/status.pb.h"
#include "client/sync/sync_task.h"
#include "syncbase/clock.h"

namespace brannic {

class CloudStore;
class NotificationHelper;
class TransactionHelper;

enum WriteContentMode : int32_t { FLUSH = 0, WRITE = 1, TRUNCATE = 2 };

// Borrows everything; the caller ends whatever transaction `transaction_helper` holds afterwards.
// `task_runner` is the engine's, where cache answers are brought back (null: where they come).
class FILESYNC_EXPORT WriteContentFlowImpl {
 public:
  // Buffered writes reach the cache once they hold this many bytes.
  static constexpr int64_t kWriteBufferBytes = 131072;
  // A refreshed upload takes a new creation time only when its own is older than this.
  static constexpr int64_t kCreationTimeRefreshMs = 100;

  WriteContentFlowImpl(TransactionHelper* transaction_helper, NotificationHelper* collector,
                       WriteContentMode mode, int64_t truncate_offset, ContentContextImpl* context,
                       LocalStore* local_store, ContentCache* content_cache,
                       CloudStore* cloud_store, ActivityReporter* reporter,
                       MetricsDelegate* metrics, SyncEngineDelegate* engine_delegate,
                       std::shared_ptr<TaskRunner> task_runner = nullptr,
                       Clock* clock = Clock::System());

  // Requires: inside `context`. A success of FLUSH or TRUNCATE clears the context's dirty flag.
  Status Run(ExecutionContext* context);

 private:
  Status RunInternal(ExecutionContext* context);
  Status DownloadBaseContent(ExecutionContext* context);
  Status MarkDirtyHandle(ExecutionContext* context);
  Status MutateContentCache(ExecutionContext* context);
  Status RecordAndQueueUpload(ExecutionContext* context);

  TransactionHelper* transaction_helper_;
  NotificationHelper* collector_;
  WriteContentMode mode_;
  int64_t truncate_offset_;
  ContentContextImpl* content_context_;
  LocalStore* local_store_;
  ContentCache* content_cache_;
  CloudStore* cloud_store_;
  ActivityReporter* reporter_;
  MetricsDelegate* metrics_;
  SyncEngineDelegate* engine_delegate_;
  std::shared_ptr<TaskRunner> task_runner_;
  Clock* clock_;
};

// The engine's services the content tasks copy from the environment.
struct FILESYNC_EXPORT ContentServices {
  explicit ContentServices(const SyncTaskEnvironment& environment);
  LocalStore* local_store;
  ContentCache* content_cache;
  CloudStore* cloud_store;
  ActivityReporter* reporter;
  MetricsDelegate* metrics;
  SyncEngineDelegate* engine_delegate;
  // A share: the cache's late answers are posted to it from the cache's thread.
  std::shared_ptr<TaskRunner> task_runner;
  Clock* clock;
  ExecutionContextPool* pool;
};

// Runs one write content flow in a transaction of its own, ended with the flow's status: the
// flush other tasks do before they read or download.
FILESYNC_EXPORT Status RunWriteContentFlow(WriteContentMode mode, int64_t truncate_offset,
                                           ContentContextImpl* context,
                                           const ContentServices& services,
                                           ExecutionContext* execution_context);

// One engine write, truncate or flush of an opened item.
// Requires: made, run and destroyed on the engine's thread; the environment outlives the task.
class FILESYNC_EXPORT WriteContentTaskImpl : public SyncTask {
 public:
  // `offset`: the bytes' offset for WRITE, the new length for TRUNCATE, 0 for FLUSH.
  WriteContentTaskImpl(SyncTaskName name, std::shared_ptr<ContentContextImpl> context,
                       WriteContentMode mode, int64_t offset, DataBuffer data,
                       const SyncTaskEnvironment& environment);
  ~WriteContentTaskImpl() override;

  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;
  ContentContextImpl* content_context() const override { return context_.get(); }

 private:
  Status RunInternal(ExecutionContext* context);
  // Stores the item's unsaved-writes mark once per save.
  Status MarkUnsavedWrites(ExecutionContext* context);
  Status RunFlow(WriteContentMode mode, int64_t truncate_offset, ExecutionContext* context);
  // Moves the buffer into the cache; `acknowledged` of its bytes were answered SUCCESS to the
  // app, and are lost (lost_write) when the write that took them fails.
  Status WriteBuffered(int64_t acknowledged, ExecutionContext* context);

  SyncTaskName name_;
  WriteContentMode mode_;
  int64_t offset_;
  DataBuffer data_;
  std::shared_ptr<ContentContextImpl> context_;
  ContentServices services_;
};

}  // namespace brannic
