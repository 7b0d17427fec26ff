#include "client/sync/init_task.h"

#include <array>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_cache_calls.h"
#include "client/sync/content_prefetcher.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_util.h"
#include "client/sync/pinning_util/pinning_util.h"
#include "client/sync/put_back_list.h"
#include "client/sync/swap_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/init_task";

using fenwel::ds::Item;

// Items with unclosed handles: a fresh local title and the folder map left alone.
constexpr PersistItemsOptions kHandlePersistOptions{true, false, true, false};

Status ItemsWithPropertyAndWait(LocalStore* store, ExecutionContext* context,
                                const std::string& key, OwnedItemList* items) {
  return CallAndWait<OwnedItemList>(
      context, [&](auto answer) { store->GetItemsWithLocalProperty(key, std::move(answer)); },
      items);
}

MutateItemRequest DeleteRequest(const Item& item) {
  MutateItemRequest request;
  request.set_type(MutateItemRequest::DELETE);
  request.set_id(item.id());
  request.set_stable_id(item.stable_id());
  return request;
}

Status DeleteItemsInternal(std::vector<MutateItemRequest> requests, LocalStore* store,
                           ExecutionContext* context) {
  StatusList statuses;
  std::vector<DeletedItemRecord> records;
  Status status = CallAndWait<StatusList, std::vector<DeletedItemRecord>>(
      context,
      [&](auto answer) { store->DeleteItems(std::move(requests), false, std::move(answer)); },
      &statuses, &records);
  if (status != SUCCESS) return status;
  for (Status one : statuses) {
    if (one == DELETED_RESOURCE) {
      BRANNIC_LOG(INFO, "Unexpected DELETED_RESOURCE status while deleting item");
    } else if (one != SUCCESS && one != UNAVAILABLE_RESOURCE) {
      return one;
    }
  }
  return SUCCESS;
}

}  // namespace

InitTaskImpl::InitTaskImpl(SyncTaskName name, LocalStore* local_store,
                           LocalStoreInterface* async_store, ContentCache* content_cache,
                           ContentPrefetcher* prefetcher, SyncEngineDelegate* delegate,
                           ActivityReporter* queue_observer, MetricsDelegate* metrics,
                           ExecutionContextPool* pool, std::shared_ptr<TaskRunner> engine_runner,
                           const options::ExponentialBackoffOptions& backoff, Clock* clock)
    : name_(std::move(name)),
      local_store_(local_store),
      async_store_(async_store),
      content_cache_(content_cache),
      prefetcher_(prefetcher),
      delegate_(delegate),
      queue_observer_(queue_observer),
      metrics_(metrics),
      pool_(pool),
      engine_runner_(std::move(engine_runner)),
      backoff_(backoff),
      clock_(clock) {
  static const Location site("InitTaskImpl", kLogPath, __LINE__);
  if (metrics_ != nullptr) metrics_->Attach(site);
}

void InitTaskImpl::Run(Done done) {
  pool_->Run([this, done = std::move(done)](ExecutionContext* context) mutable {
    NotificationHelper::Observer observer;
    if (delegate_ != nullptr) {
      SyncEngineDelegate* delegate = delegate_;
      observer = [delegate](const fenwel::ds::ListChangesResponse& page) {
        delegate->NotifyChangeObservers(page);
      };
    }
    NotificationHelper collector(observer, 0);
    TransactionHelper helper(local_store_);
    Status status = helper.RunInTransaction(
        &collector, context, [this](ExecutionContext* inner) { return RunInternal(inner); });
    FinishTask(context, SyncTaskResult(status), std::move(done));
  });
}

Status InitTaskImpl::RunInternal(ExecutionContext* context) {
  std::array<int64_t, 7> timings;
  timings.fill(-1);
  ElapsedTimer timer(clock_);
  auto record = [&timer, &timings](size_t phase) {
    timings[phase] = timer.GetElapsedUsecTimeSinceReset() / 1000;
    timer.Reset();
  };
  timer.Reset();

  std::unique_ptr<OperationQueue> queue;
  Status status = AcquireOperationQueue(local_store_, queue_observer_, &queue, context);
  if (status != SUCCESS) return status;
  status = PutBackAllInQueue({backoff_, clock_, queue_observer_}, queue.get());
  if (status != SUCCESS) return status;
  record(0);

  OwnedItemList items;
  status = ItemsWithPropertyAndWait(local_store_, context, kDoNotUploadKey, &items);
  if (status == SUCCESS) {
    std::vector<MutateItemRequest> requests;
    for (const OwnedItem& item : items) {
      if (item->trashed()) requests.push_back(DeleteRequest(*item));
    }
    status = DeleteItemsInternal(std::move(requests), local_store_, context);
  }
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to delete trashed local only items: %s",
                Status_Name(status).c_str());
    return status;
  }
  record(1);

  status = ItemsWithPropertyAndWait(local_store_, context, kDeleteItemOnStartupKey, &items);
  if (status == SUCCESS) {
    std::vector<MutateItemRequest> requests;
    for (const OwnedItem& item : items) {
      if (!queue->HasOperationsForItem(item->stable_id())) requests.push_back(DeleteRequest(*item));
    }
    status = DeleteItemsInternal(std::move(requests), local_store_, context);
  }
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to delete stale items: %s", Status_Name(status).c_str());
    return status;
  }
  record(2);

  // MaybeAdjustLocalCounterToMaxContentCacheId. The counter is raised whenever it lags the
  // cache, so no new content cache id lands on an occupied entry.
  int64_t counter = 0;
  status = IncrementLocalCounterAndWait(local_store_, context, &counter, 0);
  if (status != SUCCESS) return status;
  BRANNIC_SYNC_CHECK(metrics_, "MaybeAdjustLocalCounterToMaxContentCacheId", counter >= 0);
  int64_t content_cache_max_id = 0;
  status = ContentCallAndWait<int64_t>(
      engine_runner_, context, [&](auto answer) { content_cache_->GetMaxId(std::move(answer)); },
      &content_cache_max_id);
  if (status != SUCCESS) return status;
  BRANNIC_SYNC_CHECK(metrics_, "MaybeAdjustLocalCounterToMaxContentCacheId",
                     content_cache_max_id >= 0);
  if (counter < content_cache_max_id) {
    BRANNIC_LOG_SITE(INFO, kLogPath, "MaybeAdjustLocalCounterToMaxContentCacheId", __LINE__,
                     "Detected local store vs. content cache ID mismatch, resetting local store "
                     "counter to %lld",
                     static_cast<long long>(content_cache_max_id));
    int64_t raised = 0;
    status = IncrementLocalCounterAndWait(local_store_, context, &raised,
                                          content_cache_max_id - counter);
    if (status != SUCCESS) return status;
  }
  record(3);

  // Content queued for upload exists only on this device: a cache that cannot tell what an entry
  // of its older format holds keeps such an entry whole, before anything below looks at it.
  for (auto it = queue->begin(); it != queue->end(); ++it) {
    if (GetOperationType(*it) != CONTENT_UPDATE) continue;
    content_cache_->MarkOnlyCopy(it->content_upload().content_entry().id());
  }

  // A loss is told once per item, with the item's queued upload when it has one.
  std::unordered_set<int64_t> told_lost;
  const auto tell_lost = [&](const Item& item, const LocalContentEntry& entry) {
    if (queue_observer_ == nullptr || !told_lost.insert(item.stable_id()).second) return;
    for (OperationQueue::Position entry_op : queue->GetOperationsForItem(item.stable_id())) {
      if (GetOperationType(*entry_op) != CONTENT_UPDATE) continue;
      return queue_observer_->OnContentLost(*entry_op, kContentUnavailable);
    }
    Operation lost;
    lost.set_stable_id(item.stable_id());
    lost.mutable_content_upload()->set_opaque_text_12(GetLocalTitle(item));
    *lost.mutable_content_upload()->mutable_content_entry() = entry;
    queue_observer_->OnContentLost(lost, kContentUnavailable);
  };

  // Writes answered after the last save went with a kill or a shutdown, from the write buffer or
  // from an entry the store never recorded them in. Each item is read and stored once here.
  status = ItemsWithPropertyAndWait(local_store_, context, kUnsavedWritesKey, &items);
  if (status != SUCCESS) return status;
  std::map<int64_t, OwnedItem> unsaved;
  for (OwnedItem& item : items) unsaved.emplace(item->stable_id(), std::move(item));
  const auto tell_unsaved = [&](Item* item, const LocalContentEntry& entry) {
    RemoveLocalOnlyProperty(kUnsavedWritesKey, item);
    BRANNIC_LOG_SITE(ERROR, kLogPath, "HandleItemsWithUnsavedWrites", __LINE__,
                     "Writes to item %s after its last save were lost", item->id().c_str());
    tell_lost(*item, entry);
  };

  // HandleItemsWithUnclosedHandlesOnShutdown.
  status = ItemsWithPropertyAndWait(local_store_, context, kDirtyHandleKey, &items);
  if (status != SUCCESS) return status;
  for (OwnedItem& item : items) {
    RemoveLocalOnlyProperty(kDirtyHandleKey, item.get());
    LocalContentEntry entry;
    const bool has_entry = LoadContentEntry(*item, &entry);
    if (unsaved.erase(item->stable_id()) > 0) tell_unsaved(item.get(), entry);
    if (!has_entry || entry.id() < 1) continue;
    // Held from the start: all of the entry when it is held whole.
    int64_t cached_size = content_cache_->GetCachedSize(entry.id());
    bool whole = content_cache_->IsCached(entry.id());
    const int64_t recorded = GetLocalContentSize(*item);
    // Bytes written after the last record that the cache put back to what it holds are lost.
    if (content_cache_->RestoredAtStart(entry.id())) tell_lost(*item, entry);
    if (whole && cached_size == recorded) continue;
    // The cache holds what the last close, flush or cut recorded; bytes written after it past the
    // recorded length, which the cache holds no record of, go. (An entry held whole is what its
    // cache recorded last: it is taken as the content below.)
    if (!whole && HasLocalContentSize(*item) && cached_size >= recorded) {
      if (content_cache_->GetSize(entry.id()) > recorded) tell_lost(*item, entry);
      status =
          CutContentEntryAndWait(content_cache_, engine_runner_, context, entry.id(), recorded);
      if (status != SUCCESS) return status;
      cached_size = content_cache_->GetCachedSize(entry.id());
      whole = content_cache_->IsCached(entry.id());
      if (whole && cached_size == recorded) continue;
    }
    // Only what the cache holds whole is sent: an entry a failed write or a torn download left
    // with a hole would go up over a cloud file's last good content. A file the cloud holds goes
    // back to the cloud's content, read from there: the change the cache lost is told. Content
    // the cloud never held goes with what is held from its start, cut so below, and the host is
    // told.
    if (!whole && !entry.revision_id().empty()) {
      BRANNIC_LOG_SITE(ERROR, kLogPath, "HandleItemsWithUnclosedHandlesOnShutdown", __LINE__,
                       "Content of item %s is not held whole; it is not uploaded, and the "
                       "cloud's content is read again",
                       item->id().c_str());
      tell_lost(*item, entry);
      for (OperationQueue::Position entry_op : queue->GetOperationsForItem(item->stable_id())) {
        if (GetOperationType(*entry_op) == CONTENT_UPDATE) queue->Erase(entry_op);
      }
      ClearLocalContentSize(item.get());
      ClearLocalContentModifiedDate(item.get());
      content_cache_->Remove({entry.id()});
      continue;
    }
    BRANNIC_LOG_SITE(ERROR, kLogPath, "HandleItemsWithUnclosedHandlesOnShutdown", __LINE__,
                     "Detected local store metadata vs. content cache metadata mismatch for item "
                     "%s",
                     item->id().c_str());
    SetLocalContentSize(cached_size, item.get());
    for (OperationQueue::Position entry_op : queue->GetOperationsForItem(item->stable_id())) {
      if (GetOperationType(*entry_op) == CONTENT_UPDATE) queue->Erase(entry_op);
    }
    Operation upload;
    upload.set_stable_id(item->stable_id());
    upload.mutable_content_upload()->set_opaque_text_12(GetLocalTitle(*item));
    *upload.mutable_content_upload()->mutable_content_entry() = entry;
    status = queue->AddOperation(queue->end(), std::move(upload));
    if (status != SUCCESS) return status;
  }
  for (auto& [stable_id, item] : unsaved) {
    LocalContentEntry entry;
    LoadContentEntry(*item, &entry);
    tell_unsaved(item.get(), entry);
    items.push_back(std::move(item));
  }
  if (!items.empty()) {
    StatusList statuses;
    OwnedItemList stored;
    status = CallAndWait<StatusList, OwnedItemList>(
        context,
        [&](auto answer) {
          local_store_->PersistItems(std::move(items), kHandlePersistOptions, false,
                                     std::move(answer));
        },
        &statuses, &stored);
    if (status != SUCCESS) return status;
    for (Status one : statuses) {
      if (one == SUCCESS) continue;
      BRANNIC_LOG_SITE(ERROR, kLogPath, "HandleItemsWithUnclosedHandlesOnShutdown", __LINE__,
                       "Failed to persist item: %s", Status_Name(one).c_str());
      if (one != DELETED_RESOURCE) return one;
    }
  }

  record(4);

  for (auto it = queue->begin(); it != queue->end(); ++it) {
    if (GetOperationType(*it) != CONTENT_UPDATE) continue;
    const LocalContentEntry& entry = it->content_upload().content_entry();
    BRANNIC_SYNC_CHECK(metrics_, "RunInternal", entry.has_id());
    content_cache_->IncrementDirtyCount(entry.id());
    // Content the cloud never held that the cache does not hold whole (a kill tore the entry, so
    // the cache dropped it; a failed write left a hole) is lost past what is held from its start;
    // the item goes on with that, in this client (a copy of it, a read) as in the cloud.
    if (!entry.revision_id().empty() || content_cache_->IsCached(entry.id())) continue;
    int64_t kept = 0;
    status =
        CutContentEntryToHeldAndWait(content_cache_, engine_runner_, context, entry.id(), &kept);
    if (status != SUCCESS) return status;
    BRANNIC_LOG_SITE(ERROR, kLogPath, "RunInternal", __LINE__,
                     "The content of item %lld never reached the cloud and is not held whole in "
                     "the content cache; the item goes on with its first %lld bytes.",
                     static_cast<long long>(it->stable_id()), static_cast<long long>(kept));
    if (queue_observer_ != nullptr && told_lost.insert(it->stable_id()).second) {
      queue_observer_->OnContentLost(*it, kContentUnavailable);
    }
    // An upload session begun for the lost bytes holds none of the new content.
    if (it->content_upload().has_opaque_text_10()) {
      Operation fresh;
      fresh.mutable_content_upload()->set_opaque_text_10("");
      status = queue->AddOperation(it, std::move(fresh));
      if (status != SUCCESS) return status;
    }
  }
  status = ReleaseOperationQueue(&queue, local_store_, context);
  if (status != SUCCESS) return status;
  timer.Reset();

  status = ItemsWithPropertyAndWait(local_store_, context, kDoNotUploadKey, &items);
  if (status != SUCCESS) return status;
  // Local-only content is never uploaded: this device holds its only copy.
  for (const OwnedItem& item : items) {
    content_cache_->Lock(GetContentCacheId(*item));
    content_cache_->MarkOnlyCopy(GetContentCacheId(*item));
  }
  status = ItemsWithPropertyAndWait(local_store_, context, kPinnedKey, &items);
  if (status != SUCCESS) return status;
  for (const OwnedItem& item : items) {
    if (!IsPinned(*item)) continue;
    LockPinnedContent(*item, content_cache_);
    if (!item->has_head_revision_id() || HasLocalContentSize(*item)) continue;
    LocalContentEntry active;
    bool held = LoadContentEntry(*item, &active) &&
                HoldsRevision(active, item->head_revision_id(), content_cache_);
    for (const LocalContentEntry& inactive : GetInactiveContentEntries(*item)) {
      held = held || HoldsRevision(inactive, item->head_revision_id(), content_cache_);
    }
    if (!held && prefetcher_ != nullptr) prefetcher_->Schedule(*item);
  }
  record(5);

  // DeleteStaleContentCacheEntries.
  OwnedItemList deleted;
  status = CallAndWait<OwnedItemList>(
      context, [&](auto answer) { async_store_->TakePermanentlyDeletedItems(std::move(answer)); },
      &deleted);
  if (status != SUCCESS) return status;
  status = ItemsWithPropertyAndWait(local_store_, context, kStaleRevisionIdKey, &items);
  if (status != SUCCESS) return status;
  std::unordered_set<int64_t> stale;
  stale.max_load_factor(1.0f);
  for (const OwnedItem& item : deleted) {
    if (GetContentCacheId(*item) > 0) stale.insert(GetContentCacheId(*item));
  }
  for (const OwnedItem& item : items) {
    std::string revision_id;
    if (!GetContentEntryRevisionId(*item, &revision_id)) continue;
    BRANNIC_SYNC_CHECK(metrics_, "DeleteStaleContentCacheEntries", GetContentCacheId(*item) > 0);
    const fenwel::ds::LocalOnlyProperty* stale_revision =
        FindLocalProperty(kStaleRevisionIdKey, *item);
    if (stale_revision != nullptr && stale_revision->string_value() == revision_id) {
      stale.insert(GetContentCacheId(*item));
    }
  }
  if (!stale.empty()) content_cache_->Remove(stale);
  record(6);

  if (metrics_ != nullptr) {
    metrics_->RecordInitTaskTimings(timings[0], timings[1], timings[2], timings[3], timings[4],
                                    timings[5], timings[6]);
  }
  return SUCCESS;
}

}  // namespace brannic
