#include "client/sync/close_task.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/commit_flow.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/swap_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/close_task";

PersistItemsOptions ClosePersistOptions() {
  PersistItemsOptions options;
  options.generate_local_titles = true;
  options.notify_changes = true;
  return options;
}

}  // namespace

CloseTaskImpl::CloseTaskImpl(SyncTaskName name, std::shared_ptr<ContentContextImpl> context,
                             const SyncTaskEnvironment& environment)
    : name_(std::move(name)),
      context_(std::move(context)),
      context_cache_(environment.content_contexts),
      services_(environment) {
  static const Location site("CloseTaskImpl", kLogPath, __LINE__);
  if (services_.metrics != nullptr) services_.metrics->Attach(site);
}

CloseTaskImpl::~CloseTaskImpl() = default;

bool CloseTaskImpl::CanRunConcurrentlyWith(const SyncTask& other, State) const {
  const ContentContextImpl* theirs = other.content_context();
  if (theirs == nullptr) return false;
  if (theirs->content_cache_id != context_->content_cache_id) return true;
  const int64_t stable_id = context_->stable_id();
  return context_cache_->Contains(stable_id) && context_cache_->GetRefererenceCount(stable_id) > 1;
}

void CloseTaskImpl::Run(Done done) {
  if (services_.metrics != nullptr) {
    services_.metrics->RecordContextDownloadCount(context_->download_count);
  }
  if (context_->open_mode == OPEN_FOR_READ && !context_cache_->Release(context_->stable_id())) {
    // Other opens still hold the context.
    done(SyncTaskResult(SUCCESS));
    return;
  }
  services_.pool->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
    Status status = UpdateContentEntries(context);
    if (status != INTERRUPTED) {
      // A flush that failed leaves the context dirty, and says so by its status.
      const bool flushed = !flush_failed_;
      const Status closed = CloseStreams(flushed, context);
      if (status == SUCCESS || closed == INTERRUPTED) status = closed;
      DropLostContent();
    }
    SyncTaskResult result(status);
    result.content_modified = context_->is_modified;
    FinishTask(context, std::move(result), std::move(done));
  });
}

void CloseTaskImpl::DropLostContent() {
  ContentContextImpl* content = context_.get();
  // A cloud file whose local writes lost bytes the app was told were written keeps no mix of
  // them in the cache: its next open reads the cloud's last good bytes again.
  if (content->lost_write == SUCCESS || content->revision_id.empty() ||
      content->has_local_content) {
    return;
  }
  services_.content_cache->Remove({content->content_cache_id});
}

Status CloseTaskImpl::RecordPrefetch(fenwel::ds::Item* item, TransactionHelper* helper) {
  ContentContextImpl* content = context_.get();
  ContentCache* cache = services_.content_cache;
  if (!content->is_downloaded) {
    if (content->download_started) {
      // A partial download of an entry no stored item names.
      cache->Unlock(content->content_cache_id);
      cache->Remove({content->content_cache_id});
    }
    return SUCCESS;
  }
  BRANNIC_SYNC_CHECK(services_.metrics, "UpdateContentEntries", item->has_head_revision_id());
  // Damaged stored lists are not overwritten: they may name entries nothing else does.
  LocalContentEntryList stored;
  if (LoadContentEntry(*item, kInactiveContentEntriesKey, &stored) != SUCCESS) {
    return kUnparsableContentEntry;
  }
  LocalContentEntry current;
  if (!LoadContentEntry(*item, &current)) return kUnparsableContentEntry;
  std::vector<LocalContentEntry> entries = GetInactiveContentEntries(*item);
  LocalContentEntry downloaded;
  downloaded.set_id(content->content_cache_id);
  downloaded.set_item_id(content->cloud_read_only_item_id());
  downloaded.set_revision_id(content->revision_id);
  downloaded.set_revision_size(content->revision_cloud_content_size);
  entries.push_back(downloaded);
  std::vector<int64_t> released;
  for (size_t i = 0; i < entries.size();) {
    if (entries[i].revision_id() == item->head_revision_id()) {
      ++i;
      continue;
    }
    released.push_back(entries[i].id());
    entries[i] = entries.back();
    entries.pop_back();
  }
  std::vector<int64_t> unlocked;
  if (current.id() > 0 && current.revision_id() != item->head_revision_id()) {
    unlocked.push_back(current.id());
  }
  SetInactiveContentEntries(std::move(entries), item);
  // The cache follows only once the entries naming its bytes are stored.
  helper->AddCommitCallback([cache, released, unlocked] {
    for (int64_t id : released) {
      cache->Unlock(id);
      cache->Remove({id});
    }
    for (int64_t id : unlocked) cache->Unlock(id);
  });
  return SUCCESS;
}

Status CloseTaskImpl::UpdateContentEntries(ExecutionContext* context) {
  ContentContextImpl* content = context_.get();
  TransactionHelper helper(services_.local_store);
  SyncEngineDelegate* sink = services_.engine_delegate;
  NotificationHelper collector([sink](const fenwel::ds::ListChangesResponse& changes) {
    if (sink != nullptr) sink->NotifyChangeObservers(changes);
  });
  Status status = SUCCESS;
  if (content->is_dirty) {
    WriteContentFlowImpl flush(&helper, &collector, FLUSH, 0, content, services_.local_store,
                               services_.content_cache, services_.cloud_store, services_.reporter,
                               services_.metrics, services_.engine_delegate, services_.task_runner,
                               services_.clock);
    status = flush.Run(context);
    if (status != SUCCESS) {
      flush_failed_ = true;
      return helper.EndTransaction(status, context);
    }
  }
  if (!content->dirty_handle_persisted && !content->unsaved_writes_marked &&
      content->open_mode != OPEN_FOR_PREFETCH) {
    status = helper.EndTransaction(SUCCESS, context);
  } else {
    if (!helper.HasTransaction()) {
      status = helper.BeginTransaction(&collector, context);
      if (status != SUCCESS) return status;
    }
    OwnedItem item;
    status = GetItemByStableIdAndWait(services_.local_store, context, &item, content->stable_id());
    if (context->cancelled()) return INTERRUPTED;
    if (status == SUCCESS && !item) status = UNAVAILABLE_RESOURCE;
    if (status != SUCCESS) return helper.EndTransaction(status, context);
    RemoveLocalOnlyProperty(kDirtyHandleKey, item.get());
    // A write refused whole leaves nothing unsaved; the close ends what the mark was kept for.
    RemoveLocalOnlyProperty(kUnsavedWritesKey, item.get());
    if (content->open_mode == OPEN_FOR_PREFETCH) status = RecordPrefetch(item.get(), &helper);
    if (status == SUCCESS) {
      OwnedItem persisted;
      status = PersistItemAndWait(services_.local_store, context, &persisted, *item,
                                  ClosePersistOptions(), false);
      if (status == INTERRUPTED) return INTERRUPTED;
    }
    if (status == SUCCESS && content->is_modified && content->open_mode == OPEN_FOR_READ) {
      std::unordered_set<int64_t> parents(item->parent_stable_id().begin(),
                                          item->parent_stable_id().end());
      status = UpdateParentMetadata(parents, services_.local_store, context, services_.clock);
    }
    status = helper.EndTransaction(status, context);
  }
  if (status != SUCCESS) return status;
  return content->delete_item_on_startup && content->is_modified ? kModifiedItemDeletedOnStartup
                                                                 : SUCCESS;
}

Status CloseTaskImpl::CloseStreams(bool flushed, ExecutionContext* context) {
  ContentContextImpl* content = context_.get();
  if (flushed) BRANNIC_SYNC_CHECK(services_.metrics, "CloseStreams", !content->is_dirty);
  content->is_closed = true;
  BRANNIC_SYNC_CHECK(services_.metrics, "CloseStreams", content->content_cache_id > 0);
  ContentCache* cache = services_.content_cache;
  cache->DecrementDirtyCount(content->content_cache_id);
  Status outcome = SUCCESS;
  for (int32_t* handle : {&content->read_handle, &content->write_handle}) {
    if (*handle == 0) continue;
    if (context->cancelled()) return INTERRUPTED;
    const ContentCache::Handle open = *handle;
    const Status closed = ContentCallAndWait<>(
        services_.task_runner, context,
        [cache, open](auto done) { cache->CloseReader(open, std::move(done)); });
    if (closed == INTERRUPTED) return INTERRUPTED;
    *handle = 0;
    if (closed != SUCCESS) outcome = closed;
  }
  return outcome;
}

}  // namespace brannic
