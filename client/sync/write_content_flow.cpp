#include "client/sync/write_content_flow.h"

#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/cloud_store.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/fetch_content_flow.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/operation_util.h"
#include "client/sync/swap_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/write_content_flow";
// The whole base revision is fetched the way prefetches fetch it.
constexpr int32_t kWholeRevisionFetchMode = 2;

PersistItemsOptions DirtyHandlePersistOptions() {
  PersistItemsOptions options;
  options.generate_local_titles = true;
  options.skip_folder_parent_map_update = true;
  return options;
}

PersistItemsOptions RecordPersistOptions() {
  PersistItemsOptions options = DirtyHandlePersistOptions();
  options.notify_changes = true;
  return options;
}

// Stores the item's local bool property `key` as true in a transaction of its own.
Status MarkItem(const char* key, int64_t stable_id, LocalStore* store,
                TransactionHelper* transaction_helper, NotificationHelper* collector,
                ExecutionContext* context) {
  return transaction_helper->RunInTransaction(
      collector, context, [store, stable_id, key](ExecutionContext* inner) {
        OwnedItem item;
        Status found = GetItemByStableIdAndWait(store, inner, &item, stable_id);
        if (found != SUCCESS) return found;
        if (!item) return UNAVAILABLE_RESOURCE;
        SetLocalOnlyBoolProperty(key, true, item.get());
        OwnedItem persisted;
        return PersistItemAndWait(store, inner, &persisted, *item, DirtyHandlePersistOptions(),
                                  false);
      });
}

NotificationHelper::Observer DeliverTo(SyncEngineDelegate* sink) {
  return [sink](const fenwel::ds::ListChangesResponse& changes) {
    if (sink != nullptr) sink->NotifyChangeObservers(changes);
  };
}

}  // namespace

ContentServices::ContentServices(const SyncTaskEnvironment& environment)
    : local_store(environment.local_store),
      content_cache(environment.content_cache.get()),
      cloud_store(environment.cloud_store),
      reporter(environment.activity_reporter),
      metrics(environment.metrics),
      engine_delegate(environment.delegate),
      task_runner(environment.task_runner),
      clock(environment.clock),
      pool(environment.pool) {}

WriteContentFlowImpl::WriteContentFlowImpl(TransactionHelper* transaction_helper,
                                           NotificationHelper* collector, WriteContentMode mode,
                                           int64_t truncate_offset, ContentContextImpl* context,
                                           LocalStore* local_store, ContentCache* content_cache,
                                           CloudStore* cloud_store, ActivityReporter* reporter,
                                           MetricsDelegate* metrics,
                                           SyncEngineDelegate* engine_delegate,
                                           std::shared_ptr<TaskRunner> task_runner, Clock* clock)
    : transaction_helper_(transaction_helper),
      collector_(collector),
      mode_(mode),
      truncate_offset_(truncate_offset),
      content_context_(context),
      local_store_(local_store),
      content_cache_(content_cache),
      cloud_store_(cloud_store),
      reporter_(reporter),
      metrics_(metrics),
      engine_delegate_(engine_delegate),
      task_runner_(std::move(task_runner)),
      clock_(clock) {
  static const Location site("WriteContentFlowImpl", kLogPath, __LINE__);
  if (metrics_ != nullptr) metrics_->Attach(site);
  if (mode_ == WRITE) {
    BRANNIC_SYNC_CHECK(metrics_, "WriteContentFlowImpl", !content_context_->write_buffer.empty());
  }
  if (mode_ == TRUNCATE) {
    BRANNIC_SYNC_CHECK(metrics_, "WriteContentFlowImpl", content_context_->write_buffer.empty());
  }
  if (mode_ != TRUNCATE)
    BRANNIC_SYNC_CHECK(metrics_, "WriteContentFlowImpl", truncate_offset_ == 0);
}

Status WriteContentFlowImpl::Run(ExecutionContext* context) {
  const Status status = RunInternal(context);
  if (status == SUCCESS && mode_ != WRITE) {
    content_context_->is_dirty = false;
    content_context_->unsaved_writes_marked = false;
  }
  return status;
}

Status WriteContentFlowImpl::RunInternal(ExecutionContext* context) {
  Status status = DownloadBaseContent(context);
  if (status != SUCCESS) return status;
  ContentContextImpl* content = content_context_;
  if (content->write_handle == 0) {
    if (context->cancelled()) return INTERRUPTED;
    ContentCache* cache = content_cache_;
    const int64_t id = content->content_cache_id;
    ContentCache::Handle handle = 0;
    status = OpenForWriteAndWait(cache, task_runner_, context, id, &handle);
    if (status == SUCCESS) content->write_handle = handle;
    if (status != SUCCESS) return status;
  }
  status = MarkDirtyHandle(context);
  if (status != SUCCESS) return status;
  status = MutateContentCache(context);
  if (status != SUCCESS || mode_ == WRITE) return status;
  if (mode_ == FLUSH) {
    // What a flush or a close answers for is recorded by the cache before the store takes it: a
    // kill of a later write then loses only the bytes written since.
    if (context->cancelled()) return INTERRUPTED;
    ContentCache* cache = content_cache_;
    const ContentCache::Handle handle = content->write_handle;
    status = ContentCallAndWait<>(task_runner_, context, [cache, handle](auto done) {
      cache->Confirm(handle, std::move(done));
    });
    if (status != SUCCESS) return status;
  }
  return RecordAndQueueUpload(context);
}

Status WriteContentFlowImpl::DownloadBaseContent(ExecutionContext* context) {
  ContentContextImpl* content = content_context_;
  // What is held from the start, not the entry's length: a read that began mid-file leaves a
  // hole before the bytes it fetched.
  const int64_t cached = content_cache_->GetCachedSize(content->content_cache_id);
  const bool buffer_covers_revision =
      content->write_buffer_start_offset == 0 &&
      content->write_buffer.TotalSize() >= content->revision_cloud_content_size;
  const bool changes_content = mode_ != TRUNCATE || truncate_offset_ > 0;
  if (content->revision_id.empty() || cached >= content->revision_cloud_content_size ||
      buffer_covers_revision || !changes_content || content->dirty_handle_persisted) {
    return SUCCESS;
  }
  BRANNIC_SYNC_CHECK(metrics_, "RunInternal", !transaction_helper_->HasTransaction());
  BRANNIC_SYNC_CHECK(metrics_, "RunInternal", content->revision_cloud_content_size >= 0);
  FetchContentFlowImpl fetch(content, kWholeRevisionFetchMode, 0,
                             content->revision_cloud_content_size, true, content_cache_,
                             cloud_store_, local_store_->NextRequestNumber(), reporter_,
                             engine_delegate_, metrics_, nullptr, task_runner_, clock_);
  return fetch.RunInternal(context);
}

Status WriteContentFlowImpl::MarkDirtyHandle(ExecutionContext* context) {
  ContentContextImpl* content = content_context_;
  if (content->dirty_handle_persisted) return SUCCESS;
  const Status status = MarkItem(kDirtyHandleKey, content->stable_id(), local_store_,
                                 transaction_helper_, collector_, context);
  if (status != SUCCESS) return status;
  content->dirty_handle_persisted = true;
  return SUCCESS;
}

Status WriteContentFlowImpl::MutateContentCache(ExecutionContext* context) {
  ContentContextImpl* content = content_context_;
  ContentCache* cache = content_cache_;
  const ContentCache::Handle handle = content->write_handle;
  if (mode_ == TRUNCATE) {
    if (context->cancelled()) return INTERRUPTED;
    const int64_t length = truncate_offset_;
    return ContentCallAndWait<>(task_runner_, context, [cache, length, handle](auto done) {
      cache->Truncate(length, handle, std::move(done));
    });
  }
  if (content->write_buffer.empty()) return SUCCESS;
  BRANNIC_SYNC_CHECK(metrics_, "MutateContentCache", content->write_buffer_start_offset >= 0);
  const int64_t offset = content->write_buffer_start_offset;
  // A write past the end makes the bytes between part of the file: zeros the entry holds. Only
  // an entry held whole is lengthened: zeros after a hole would pass for the file's bytes.
  const int64_t length = cache->GetSize(content->content_cache_id);
  if (offset > length && cache->GetCachedSize(content->content_cache_id) < length) {
    BRANNIC_LOG(ERROR, "Entry %lld is not held whole: a write past its end is refused",
                static_cast<long long>(content->content_cache_id));
    return kContentUnavailable;
  }
  if (offset > length) {
    if (context->cancelled()) return INTERRUPTED;
    const Status extended = ContentCallAndWait<>(
        task_runner_, context,
        [cache, offset, handle](auto done) { cache->Truncate(offset, handle, std::move(done)); });
    if (extended != SUCCESS) return extended;
  }
  content->write_buffer_start_offset = -1;
  auto chunks = std::make_shared<DataBufferList>();
  std::swap(*chunks, content->write_buffer);
  if (context->cancelled()) return INTERRUPTED;
  return ContentCallAndWait<>(task_runner_, context, [cache, chunks, offset, handle](auto done) {
    cache->Write(std::move(*chunks), offset, handle, std::move(done));
  });
}

Status WriteContentFlowImpl::RecordAndQueueUpload(ExecutionContext* context) {
  ContentContextImpl* content = content_context_;
  // Only content the cache holds whole, as the app wrote it, is recorded and sent.
  if (content->lost_write != SUCCESS) return content->lost_write;
  const int64_t id = content->content_cache_id;
  if (content_cache_->GetCachedSize(id) != content_cache_->GetSize(id)) {
    BRANNIC_LOG(ERROR, "Entry %lld is not held whole: its content is not recorded or sent",
                static_cast<long long>(id));
    return UNAVAILABLE_RESOURCE;
  }
  Status status = SUCCESS;
  if (!transaction_helper_->HasTransaction()) {
    status = transaction_helper_->BeginTransaction(collector_, context);
    if (status != SUCCESS) return status;
  }
  OwnedItem item;
  status = GetItemByStableIdAndWait(local_store_, context, &item, content->stable_id());
  if (status != SUCCESS) return status;
  if (!item) return UNAVAILABLE_RESOURCE;
  if (HasLocalProperty(kDeleteItemOnStartupKey, *item)) content->delete_item_on_startup = true;
  SetLocalContentSize(content_cache_->GetSize(content->content_cache_id), item.get());
  SetLocalContentModifiedDate(content->modified_time_ms, item.get());
  SetLocalOnlyInt64Property(kModifiedDateKey, content->modified_time_ms, item.get());
  // Saved: what was written is recorded with the size.
  RemoveLocalOnlyProperty(kUnsavedWritesKey, item.get());
  OwnedItem persisted;
  status =
      PersistItemAndWait(local_store_, context, &persisted, *item, RecordPersistOptions(), false);
  if (status != SUCCESS) return status;
  if (persisted) item = std::move(persisted);
  // Content that will not be uploaded stays in the cache.
  if (IsDoNotUpload(*item)) {
    content_cache_->Lock(content->content_cache_id);
    return SUCCESS;
  }

  std::unique_ptr<OperationQueue> queue;
  status = AcquireOperationQueue(local_store_, reporter_, &queue, context);
  if (status != SUCCESS) return status;
  OperationQueue::Position existing = queue->end();
  for (OperationQueue::Position position : queue->GetOperationsForItem(item->stable_id())) {
    if (GetOperationType(*position) == CONTENT_UPDATE && position->state() == Operation::QUEUED &&
        position->content_upload().content_entry().id() == content->content_cache_id) {
      existing = position;
      break;
    }
  }
  const int64_t now_ms = clock_->WallMicros() / 1000;
  Operation delta;
  if (existing == queue->end()) {
    delta.set_stable_id(item->stable_id());
    ContentUpload* upload = delta.mutable_content_upload();
    upload->set_opaque_text_12(GetLocalTitle(*item));
    LocalContentEntry* entry = upload->mutable_content_entry();
    entry->set_id(content->content_cache_id);
    if (!content->revision_id.empty()) entry->set_revision_id(content->revision_id);
    if (!content->cloud_read_only_item_id().empty()) {
      entry->set_item_id(content->cloud_read_only_item_id());
    }
    if (content->revision_cloud_content_size >= 0) {
      entry->set_revision_size(content->revision_cloud_content_size);
    }
    status = AddLocalOperation(0, false, &delta, queue.get(), content_cache_, transaction_helper_,
                               metrics_, nullptr, clock_);
  } else {
    delta.mutable_content_upload()->set_opaque_text_10("");
    if (now_ms - existing->opaque_value_16() > kCreationTimeRefreshMs) {
      delta.set_opaque_value_16(now_ms);
    }
    status = queue->AddOperation(existing, std::move(delta));
  }
  if (status != SUCCESS) return status;
  return ReleaseOperationQueue(&queue, local_store_, context);
}

Status RunWriteContentFlow(WriteContentMode mode, int64_t truncate_offset,
                           ContentContextImpl* context, const ContentServices& services,
                           ExecutionContext* execution_context) {
  TransactionHelper helper(services.local_store);
  NotificationHelper collector(DeliverTo(services.engine_delegate));
  WriteContentFlowImpl flow(&helper, &collector, mode, truncate_offset, context,
                            services.local_store, services.content_cache, services.cloud_store,
                            services.reporter, services.metrics, services.engine_delegate,
                            services.task_runner, services.clock);
  const Status status = flow.Run(execution_context);
  return helper.EndTransaction(status, execution_context);
}

WriteContentTaskImpl::WriteContentTaskImpl(SyncTaskName name,
                                           std::shared_ptr<ContentContextImpl> context,
                                           WriteContentMode mode, int64_t offset, DataBuffer data,
                                           const SyncTaskEnvironment& environment)
    : name_(std::move(name)),
      mode_(mode),
      offset_(offset),
      data_(std::move(data)),
      context_(std::move(context)),
      services_(environment) {
  static const Location site("WriteContentTaskImpl", kLogPath, __LINE__);
  if (services_.metrics != nullptr) services_.metrics->Attach(site);
}

WriteContentTaskImpl::~WriteContentTaskImpl() = default;

bool WriteContentTaskImpl::CanRunConcurrentlyWith(const SyncTask& other, State) const {
  const ContentContextImpl* theirs = other.content_context();
  return theirs != nullptr && theirs->content_cache_id != context_->content_cache_id;
}

void WriteContentTaskImpl::Run(Done done) {
  services_.pool->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
    FinishTask(context, SyncTaskResult(RunInternal(context)), std::move(done));
  });
}

Status WriteContentTaskImpl::RunFlow(WriteContentMode mode, int64_t truncate_offset,
                                     ExecutionContext* context) {
  return RunWriteContentFlow(mode, truncate_offset, context_.get(), services_, context);
}

Status WriteContentTaskImpl::RunInternal(ExecutionContext* context) {
  ContentContextImpl* content = context_.get();
  if (content->is_closed) return CANCELLED;
  if (!content->editable) return PERMISSION_DENIED;
  const bool was_modified = content->is_modified;
  const bool was_dirty = content->is_dirty;
  if (mode_ != FLUSH) {
    content->modified_time_ms = services_.clock->WallMicros() / 1000;
    content->is_modified = true;
    content->is_dirty = true;
  }
  if (mode_ == FLUSH) return RunFlow(FLUSH, 0, context);
  if (mode_ == TRUNCATE) {
    // Buffered bytes go into the cache first without an upload of their own: the item stays
    // dirty, so no push sends them before the cut, and the cut records the size and queues the
    // one upload. (A flush of an empty buffer would fetch the base revision a cut to 0 drops.)
    const Status written = content->write_buffer.empty()
                               ? SUCCESS
                               : WriteBuffered(content->write_buffer.TotalSize(), context);
    if (written != SUCCESS) return written;
    return RunFlow(TRUNCATE, offset_, context);
  }
  if (!content->write_buffer.empty() &&
      content->write_buffer_start_offset + content->write_buffer.TotalSize() != offset_) {
    const Status written = WriteBuffered(content->write_buffer.TotalSize(), context);
    if (written != SUCCESS) return written;
    if (data_.size() == 0) return SUCCESS;
  }
  // Known to the store before the write is answered, so a kill of the bytes is told.
  const Status marked = MarkUnsavedWrites(context);
  if (marked != SUCCESS) return marked;
  if (content->write_buffer.empty()) content->write_buffer_start_offset = offset_;
  const int64_t acknowledged = content->write_buffer.TotalSize();
  content->write_buffer.PushBack(std::move(data_));
  data_ = DataBuffer();
  services_.content_cache->NotifyPendingWrite(content->content_cache_id);
  if (content->write_buffer.TotalSize() < WriteContentFlowImpl::kWriteBufferBytes) return SUCCESS;
  const Status written = WriteBuffered(acknowledged, context);
  if (written == SUCCESS || acknowledged > 0) return written;
  // This write alone was refused. Bytes it never moved leave the buffer with it; one the cache
  // refused whole left the entry as it was, and the context as it was before the write.
  if (!content->write_buffer.empty()) {
    content->write_buffer.chunks().pop_back();
    if (content->write_buffer.empty()) content->write_buffer_start_offset = -1;
  }
  ContentCache* cache = services_.content_cache;
  const int64_t id = content->content_cache_id;
  if (content->write_buffer.empty() && content->lost_write == SUCCESS &&
      cache->GetCachedSize(id) == cache->GetSize(id)) {
    content->is_modified = was_modified;
    content->is_dirty = was_dirty;
  }
  return written;
}

Status WriteContentTaskImpl::MarkUnsavedWrites(ExecutionContext* context) {
  ContentContextImpl* content = context_.get();
  if (content->unsaved_writes_marked) return SUCCESS;
  TransactionHelper helper(services_.local_store);
  NotificationHelper collector(DeliverTo(services_.engine_delegate));
  const Status status = MarkItem(kUnsavedWritesKey, content->stable_id(), services_.local_store,
                                 &helper, &collector, context);
  if (status != SUCCESS) return status;
  content->unsaved_writes_marked = true;
  return SUCCESS;
}

Status WriteContentTaskImpl::WriteBuffered(int64_t acknowledged, ExecutionContext* context) {
  ContentContextImpl* content = context_.get();
  const Status written = RunFlow(WRITE, 0, context);
  // Bytes the app was told were written went with a write that failed: the content is no longer
  // what the app wrote. (A flow that failed before it took them leaves them buffered.)
  if (written != SUCCESS && content->write_buffer.empty() && acknowledged > 0 &&
      content->lost_write == SUCCESS) {
    // An interrupted write's close must still end: it fails with a status of its own.
    content->lost_write = written == INTERRUPTED ? GENERIC_ERROR : written;
  }
  return written;
}

}  // namespace brannic
