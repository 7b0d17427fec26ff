/*
 * Steps that bring stored items, the operation queue and the caches into line with a batch of
 * cloud changes and with operations the cloud has answered. They share a MergeState, whose change
 * list some of them rewrite, and they pass results on through id sets. Settling uploads yields the
 * fully uploaded ids, which the two item updates then read. Handling deletions collects cache and
 * thumbnail ids, and the stale content step, which has to come after it, registers their removal
 * for the commit. Cache and prefetch work hangs on the transaction's commit, while item changes
 * are written through the store during the step.
 */
#include "client/sync/merge_bookkeeping.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/content_prefetcher.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/merge_flow.h"
#include "client/sync/operation_util.h"
#include "client/sync/swap_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/transaction_helper.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/merge_bookkeeping";
constexpr PersistItemsOptions kPersistOptions{true, false, false, true};

using fenwel::ds::Item;
using fenwel::ds::ItemChange;

// A change that carries a team id but no item id, such as team "t1" with an empty item id. The
// steps below skip it because there is no item to look up; with item id "a1" it counts as an item
// change.
bool NamesTeamFenwel(const ItemChange& change) {
  return !change.team_fenwel_id().empty() && change.item_id().empty();
}

bool HasDirtyContentSize(const Item& item) { return HasLocalContentSize(item); }

bool IsFolderItem(const Item& item) { return item.mime_type() == kFolderMimeType; }

// Looks at the type alone, so an operation already being sent counts as much as one still waiting.
bool HasQueuedOperation(const OperationQueue& queue, int64_t stable_id, OpType type) {
  for (OperationQueue::Position entry : queue.GetOperationsForItem(stable_id)) {
    if (GetOperationType(*entry) == type) return true;
  }
  return false;
}

StableIdSet64 NewSet() {
  StableIdSet64 set;
  set.max_load_factor(1.0f);
  return set;
}

// The first per-item status other than SUCCESS once the call itself succeeded.
Status PersistAndWait(LocalStore* store, ExecutionContext* context, OwnedItemList items,
                      bool check_each) {
  StatusList statuses;
  OwnedItemList stored;
  Status status = CallAndWait<StatusList, OwnedItemList>(
      context,
      [&](auto answer) {
        // The list is moved into the call, so this lambda can run only once with the items.
        store->PersistItems(std::move(items), kPersistOptions, false, std::move(answer));
      },
      &statuses, &stored);
  // Without check_each a per-item failure is dropped: statuses {SUCCESS, DELETED_RESOURCE} give
  // SUCCESS, where with it they give DELETED_RESOURCE.
  if (status != SUCCESS || !check_each) return status;
  for (Status one : statuses) {
    if (one != SUCCESS) return one;
  }
  return SUCCESS;
}

// Content the device still needs: written and not uploaded, open, or waiting for its upload.
bool ContentInUse(const MergeState& state, const OperationQueue& queue, const Item& item) {
  const int64_t cache_id = GetContentCacheId(item);
  // An id of zero or less stands for no content entry, and a missing cache skips this test; the
  // item can still count as in use through the two checks that follow.
  if (state.content_cache != nullptr && cache_id > 0 &&
      state.content_cache->HasDirtyCount(cache_id)) {
    return true;
  }
  if (state.content_contexts != nullptr && state.content_contexts->Get(item.stable_id())) {
    return true;
  }
  return HasQueuedOperation(queue, item.stable_id(), CONTENT_UPDATE);
}

// Notes the id for removal and leaves the lock in place until the commit, so a transaction that
// does not commit keeps its content locked. The callback holds a plain pointer, so the cache must
// outlive the transaction. Without a transaction helper the id is noted but nothing is unlocked.
void ReleaseOne(int64_t cache_id, MergeState* state, StableIdSet64* released) {
  released->insert(cache_id);
  ContentCache* cache = state->content_cache;
  if (cache != nullptr && state->transaction_helper != nullptr && cache->IsLocked(cache_id)) {
    state->transaction_helper->AddCommitCallback([cache, cache_id] { cache->Unlock(cache_id); });
  }
}

// Gathers the current entry and the inactive ones: current 7 with inactive 5 and 6 adds 7, 5 and
// 6. The item itself is left untouched, so the caller must clear the inactive entries and store
// it.
void ReleaseContentCacheEntries(const Item& item, MergeState* state, StableIdSet64* released) {
  const int64_t cache_id = GetContentCacheId(item);
  if (cache_id > 0) ReleaseOne(cache_id, state, released);
  for (const LocalContentEntry& entry : GetInactiveContentEntries(item)) {
    ReleaseOne(entry.id(), state, released);
  }
}

// Callers read statuses and items by the same index, but identify an item by its own stable id,
// because the requested ids come from a set and carry no order of their own.
Status GetItems(MergeState* state, ExecutionContext* context, const StableIdSet64& ids,
                StatusList* statuses, OwnedItemList* items) {
  return GetItemsByStableIdAndWait(state->local_store, context, statuses, items, ids);
}

}  // namespace

// For a change to an item whose create is still queued, asks the store for the item's id and puts
// it into the change if it is still a local one. A create that was erased from the queue
// beforehand is not matched, so the result depends on whether operations were settled first.
Status MergeLocalIdsIntoCloudChangesForOptimisticCreates(MergeState* state, OperationQueue* queue,
                                                         ExecutionContext* context) {
  StableIdSet64 seen = NewSet();
  for (auto& change : state->changes) {
    if (!change->has_item()) continue;
    const int64_t stable_id = change->stable_id();
    if (!HasQueuedOperation(*queue, stable_id, METADATA_CREATE_OR_COPY)) continue;
    if (!seen.insert(stable_id).second) continue;
    // Searching backwards from position 0 tests for a prefix: "local-12" matches, "a-local-12"
    // does not. Such a change already has its local id.
    if (change->item_id().rfind("local-", 0) == 0) continue;
    std::unordered_map<int64_t, std::string> ids;
    Status status = CallAndWait<std::unordered_map<int64_t, std::string>>(
        context,
        [&](auto answer) { state->local_store->GetItemIds({stable_id}, std::move(answer)); }, &ids);
    if (status != SUCCESS) return status;
    auto found = ids.find(stable_id);
    // A queued create implies a stored id, so a missing one ends the step with its own error.
    // Changes handled earlier in the loop keep the ids they were given.
    if (found == ids.end()) return kOptimisticCreateWithoutId;
    // If the store already holds an id without the prefix, the change keeps the id it came with.
    if (found->second.rfind("local-", 0) == 0) change->set_item_id(found->second);
  }
  return SUCCESS;
}

// Takes answered metadata operations out of the queue and records their items as members of this
// merge. An unexpected type or state is logged and reported, yet the operation is still erased,
// since it has been processed either way.
void SettleProcessedMetadataOperations(MergeState* state, OperationQueue* queue,
                                       NotificationHelper* collector) {
  for (int64_t id : state->processed_metadata_operation_ids) {
    OperationQueue::Position entry = queue->FindOperation(id);
    if (entry == queue->end()) {
      // A fetch merged the item's deletion in the cloud while this operation was being sent.
      if (queue->TakeErasedInFlight(id)) continue;
      BRANNIC_LOG(ERROR, "Failed to find operation in operation queue for processed operation id.");
      BRANNIC_SYNC_CHECK(state->metrics, "SettleProcessedMetadataOperations", false);
      continue;
    }
    state->member_stable_ids.insert(entry->stable_id());
    if (GetOperationType(*entry) == CONTENT_UPDATE) {
      BRANNIC_LOG(ERROR, "Processed operation id corresponds to a content update operation.");
      BRANNIC_SYNC_CHECK(state->metrics, "SettleProcessedMetadataOperations", false);
    }
    if (entry->state() != Operation::PROCESSING) {
      BRANNIC_LOG(ERROR,
                  "Processed operation id corresponds to an operation that is not in the "
                  "PROCESSING state.");
      BRANNIC_SYNC_CHECK(state->metrics, "SettleProcessedMetadataOperations", false);
    }
    // Remembered for ReleaseCreatesSettledWithoutAChange, which cannot learn this from the queue
    // once the operation is gone.
    if (GetOperationType(*entry) == METADATA_CREATE_OR_COPY) {
      state->settled_create_stable_ids.push_back(entry->stable_id());
    }
    // Erasing comes last because the checks above still read the operation through this position.
    queue->Erase(entry);
  }
  // The whole member set is handed over, including ids that were in it before this call.
  if (collector != nullptr) collector->WatchStableIds(state->member_stable_ids);
}

// Handles creates that were settled although the batch has no change for the item, by marking the
// stable id as no longer local. With settled ids 4 and 9 and a change for 4, only 9 is marked. It
// relies on SettleProcessedMetadataOperations having filled the list.
Status ReleaseCreatesSettledWithoutAChange(MergeState* state, ExecutionContext* context) {
  if (state->settled_create_stable_ids.empty()) return SUCCESS;
  StableIdSet64 changed = NewSet();
  for (const auto& change : state->changes) changed.insert(change->stable_id());
  for (int64_t stable_id : state->settled_create_stable_ids) {
    if (stable_id <= 0 || changed.count(stable_id) != 0) continue;
    BRANNIC_LOG(INFO,
                "Create of item %lld settled without a change of it; known by its reserved id.",
                static_cast<long long>(stable_id));
    const Status status = CallAndWait<>(context, [&](auto answer) {
      state->local_store->MarkStableIdAsLocal(stable_id, false, std::move(answer));
    });
    // The first failure ends the loop, leaving later ids unmarked.
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

// Drops locally kept modified dates once the cloud has reported the item. An item with any
// operation still in the queue is left alone, so its local date survives until a merge that finds
// none queued.
Status InvalidateLocalModifiedDates(MergeState* state, OperationQueue* queue,
                                    ExecutionContext* context) {
  StableIdSet64 candidates = NewSet();
  std::unordered_map<int64_t, int64_t> folder_dates;
  for (const auto& change : state->changes) {
    if (change->deleted() || NamesTeamFenwel(*change) || IsOptimisticCreateChange(*change) ||
        queue->HasOperationsForItem(change->stable_id())) {
      continue;
    }
    candidates.insert(change->stable_id());
    if (IsFolderItem(change->item())) {
      // Cloud dates are kept for folders alone, as the comparison below applies to nothing else.
      // If a folder occurs twice, the last change wins.
      folder_dates[change->stable_id()] = change->item().modified_date_millis();
    }
  }
  if (candidates.empty()) return SUCCESS;
  StatusList statuses;
  OwnedItemList items;
  Status status = GetItems(state, context, candidates, &statuses, &items);
  if (status != SUCCESS) return status;
  OwnedItemList changed;
  for (size_t i = 0; i < items.size() && i < statuses.size(); ++i) {
    // An item the store cannot give has no local date to clear, so it is passed over rather than
    // failing the merge.
    if (statuses[i] != SUCCESS || !items[i]) continue;
    Item& item = *items[i];
    bool is_changed = false;
    if (HasLocalProperty(kModifiedDateKey, item)) {
      RemoveLocalOnlyProperty(kModifiedDateKey, &item);
      is_changed = true;
    }
    auto cloud_date = folder_dates.find(item.stable_id());
    // A folder's content date goes only when it is strictly older than the cloud's: local 100
    // against cloud 200 is cleared, while 200 against 200 or 300 against 200 stays.
    if (IsFolderItem(item) && HasLocalContentModifiedDate(item) &&
        cloud_date != folder_dates.end() &&
        GetLocalContentModifiedDate(item) < cloud_date->second) {
      ClearLocalContentModifiedDate(&item);
      is_changed = true;
    }
    if (is_changed) changed.push_back(std::move(items[i]));
  }
  if (changed.empty()) return SUCCESS;
  return PersistAndWait(state->local_store, context, std::move(changed), true);
}

// Removes answered uploads from the queue and reports which items have no further upload waiting.
// Unlike the metadata counterpart, an id missing from the queue is just logged and skipped.
void SettleProcessedContentOperations(MergeState* state, OperationQueue* queue,
                                      NotificationHelper* collector,
                                      StableIdSet64* fully_uploaded) {
  for (int64_t id : state->processed_content_operation_ids) {
    OperationQueue::Position it = queue->FindOperation(id);
    if (it == queue->end()) {
      BRANNIC_LOG(ERROR, "Failed to find operation in operation queue for processed upload id.");
      continue;
    }
    BRANNIC_SYNC_CHECK(state->metrics, "SettleProcessedContentOperations",
                       GetOperationType(*it) == OpType::CONTENT_UPDATE);
    BRANNIC_SYNC_CHECK(state->metrics, "SettleProcessedContentOperations",
                       it->state() == Operation::PROCESSING);
    // Copied out now because the position is no longer usable after the erase at the end of the
    // loop.
    const int64_t stable_id = it->stable_id();
    state->member_stable_ids.insert(stable_id);
    bool another = false;
    for (OperationQueue::Position other : queue->GetOperationsForItem(stable_id)) {
      // The operation being settled is still queued here, hence the id comparison. With uploads 11
      // and 12 for one item, settling 11 alone leaves the item out; settling both adds it at 12,
      // when 11 is already gone.
      if (other->id() != id && GetOperationType(*other) == CONTENT_UPDATE) another = true;
    }
    if (!another) fully_uploaded->insert(stable_id);
    EraseOperationAndReleaseContent(it, queue, state->content_cache, state->transaction_helper);
  }
  if (collector != nullptr) collector->WatchStableIds(state->member_stable_ids);
}

// After the last upload of an item, clears its local size and stamps its content entry with the
// item id, revision and size from the cloud.
Status UpdateFullyUploadedItems(MergeState* state, const StableIdSet64& fully_uploaded,
                                ExecutionContext* context) {
  if (fully_uploaded.empty()) return SUCCESS;
  StatusList statuses;
  OwnedItemList items;
  Status status = GetItems(state, context, fully_uploaded, &statuses, &items);
  if (status != SUCCESS) return status;
  // The pointers lead into state->changes, so the list must not be altered while this map is in
  // use. For a repeated item the last change wins.
  std::unordered_map<int64_t, const Item*> cloud_items;
  for (const auto& change : state->changes) {
    if (change->has_item()) cloud_items[change->item().stable_id()] = &change->item();
  }
  OwnedItemList changed;
  for (size_t i = 0; i < items.size() && i < statuses.size(); ++i) {
    if (statuses[i] != SUCCESS || !items[i]) continue;
    Item* item = items[i].get();
    BRANNIC_SYNC_CHECK(state->metrics, "UpdateFullyUploadedItems", HasDirtyContentSize(*item));
    ClearLocalContentSize(item);
    if (HasContentCacheId(*item)) {
      // An upload answered without a file the store can take brought no cloud item; the push
      // has logged it. The content entry stays as it was until a fetch brings the file.
      if (!state->unread_upload_stable_ids.count(item->stable_id())) {
        BRANNIC_SYNC_CHECK(state->metrics, "UpdateFullyUploadedItems",
                           cloud_items.count(item->stable_id()));
      }
      auto cloud = cloud_items.find(item->stable_id());
      // With no cloud item in the batch the entry keeps its old ids and size, though the local
      // size and the swap key are still cleared and stored.
      if (cloud != cloud_items.end()) {
        SetContentEntryItemAndRevisionId(cloud->second->id(), cloud->second->head_revision_id(),
                                         item);
        SetContentEntryRevisionSize(cloud->second->file_size(), item);
      }
    }
    RemoveLocalOnlyProperty(kSwapStableIdKey, item);
    changed.push_back(std::move(items[i]));
  }
  return PersistAndWait(state->local_store, context, std::move(changed), true);
}

// Splits deleted items in two. Those whose content is in use are kept, trashed and flagged for
// removal at startup, and their changes leave the batch. For the others, cache and thumbnail ids
// are collected and the deletion normally stays in the batch for whoever handles it next. If the
// lookup fails, the batch is unchanged.
Status ProcessDeletedItems(MergeState* state, OperationQueue* queue,
                           StableIdSet64* released_cache_ids, StableIdSet64* dropped_thumbnail_ids,
                           StableIdSet64* kept_for_later, ExecutionContext* context) {
  StableIdSet64 candidates = NewSet();
  for (const auto& change : state->changes) {
    if (change->deleted() && !NamesTeamFenwel(*change)) candidates.insert(change->stable_id());
  }
  if (candidates.empty()) return SUCCESS;
  StatusList statuses;
  OwnedItemList items;
  Status status = GetItems(state, context, candidates, &statuses, &items);
  if (status != SUCCESS) return status;
  BRANNIC_SYNC_CHECK(state->metrics, "ProcessDeletedItems", statuses.size() == items.size());
  std::unordered_map<int64_t, std::string> local_team_ids;
  OwnedItemList collected;
  for (size_t i = 0; i < items.size() && i < statuses.size(); ++i) {
    if (statuses[i] != SUCCESS || !items[i]) continue;
    OwnedItem& item = items[i];
    BRANNIC_SYNC_CHECK(state->metrics, "ProcessDeletedItems", item->has_stable_id());
    // Read before the item may be moved away below; the filter over the changes needs it.
    local_team_ids[item->stable_id()] = item->team_fenwel_id();
    // Content still in use stays, entries and all, until the item goes at the next start.
    if (ContentInUse(*state, *queue, *item)) {
      kept_for_later->insert(item->stable_id());
      item->set_trashed(true);
      SetLocalOnlyBoolProperty(kDeleteItemOnStartupKey, true, item.get());
      collected.push_back(std::move(item));
      continue;
    }
    dropped_thumbnail_ids->insert(item->stable_id());
    ReleaseContentCacheEntries(*item, state, released_cache_ids);
    // An item without inactive entries has nothing to rewrite here, so it is not stored.
    if (HasInactiveContentEntries(*item)) {
      ClearInactiveContentEntries(item.get());
      collected.push_back(std::move(item));
    }
  }
  ItemChangeQueue rest;
  for (auto& change : state->changes) {
    const int64_t stable_id = change->stable_id();
    // Leaving the change in would let a later step act on an item that has just been kept.
    if (kept_for_later->count(stable_id) > 0) continue;
    auto local = local_team_ids.find(stable_id);
    // A deletion applies only if it names the team the stored item belongs to. If the item is
    // stored under "t2" and the deletion comes from "t1", the change is dropped. An item not found
    // in the store has no entry here, so its deletion passes through.
    if (change->deleted() && local != local_team_ids.end() &&
        local->second != change->team_fenwel_id()) {
      continue;
    }
    rest.push_back(std::move(change));
  }
  state->changes = std::move(rest);
  if (collected.empty()) return SUCCESS;
  // Per-item failures are ignored here; only a failure of the call as a whole ends the step.
  return PersistAndWait(state->local_store, context, std::move(collected), false);
}

// Compares stored items with their cloud versions, releases content that is out of date or may no
// longer be downloaded, then registers the cache work and rewrites the items. Run it after
// ProcessDeletedItems with the same two id sets, since removal for both steps is registered here.
Status UpdateLocalItemsWithPossiblyStaleContent(MergeState* state, OperationQueue* queue,
                                                const StableIdSet64& fully_uploaded,
                                                StableIdSet64* released_cache_ids,
                                                StableIdSet64* dropped_thumbnail_ids,
                                                ExecutionContext* context) {
  std::unordered_map<int64_t, size_t> positions;
  StableIdSet64 candidates = NewSet();
  for (size_t i = 0; i < state->changes.size(); ++i) {
    const ItemChange& change = *state->changes[i];
    const int64_t stable_id = change.stable_id();
    // Uploaded items and those with an upload still queued are left out: their local content is
    // what the cloud was or will be given, so a version comparison would say nothing useful about
    // it.
    if (IsOptimisticCreateChange(change) || NamesTeamFenwel(change) || change.deleted() ||
        fully_uploaded.count(stable_id) > 0 ||
        HasQueuedOperation(*queue, stable_id, CONTENT_UPDATE)) {
      continue;
    }
    positions[stable_id] = i;
    candidates.insert(stable_id);
  }
  OwnedItemList collected;
  // With no candidates the code still goes on to the callbacks, because the sets may hold ids from
  // deleted items.
  if (!candidates.empty()) {
    StatusList statuses;
    OwnedItemList local_items;
    Status status = GetItems(state, context, candidates, &statuses, &local_items);
    if (status != SUCCESS) return status;
    BRANNIC_SYNC_CHECK(state->metrics, "UpdateLocalItemsWithPossiblyStaleContent",
                       statuses.size() == local_items.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
      // An item absent from the store has no content to release. Any other failure ends the step,
      // unlike in the steps above, which skip such items.
      if (statuses[i] == UNAVAILABLE_RESOURCE || statuses[i] == DELETED_RESOURCE) continue;
      if (statuses[i] != SUCCESS) return statuses[i];
      if (i >= local_items.size() || !local_items[i]) continue;
      Item& local = *local_items[i];
      auto position = positions.find(local.stable_id());
      if (position == positions.end()) continue;
      const Item& cloud = state->changes[position->second]->item();
      // Without a revision and version on both sides there is nothing to compare, and the download
      // permission is not examined either.
      if (!local.has_head_revision_id() || !local.has_version() || !cloud.has_head_revision_id() ||
          !cloud.has_version()) {
        continue;
      }
      const bool download_revoked =
          !cloud.capabilities().can_download() && local.capabilities().can_download();
      bool stale;
      // The same revision means current content, unless the cloud has newly trashed the item;
      // then, as with differing revisions, the versions decide. Local version 5 against cloud 7 is
      // stale, 5 against 4 is not, so an older cloud answer cannot throw out newer content.
      if (local.head_revision_id() == cloud.head_revision_id() &&
          (local.trashed() || !cloud.trashed())) {
        stale = false;
      } else {
        stale = local.version() < cloud.version();
      }
      if (stale || download_revoked) {
        // Content in use is released by a later merge, once it is no longer needed.
        if (ContentInUse(*state, *queue, local)) continue;
        // Must precede the copy below, so that the collected item no longer has the key.
        if (download_revoked) RemoveLocalOnlyProperty(kPinnedKey, &local);
        dropped_thumbnail_ids->insert(local.stable_id());
        ReleaseContentCacheEntries(local, state, released_cache_ids);
        collected.push_back(std::make_unique<Item>(local));
      } else if (cloud.capabilities().can_download() && !local.capabilities().can_download()) {
        // Download has just become allowed, so no cache id is released; the item is collected so
        // that a pinned one gets scheduled for prefetching.
        collected.push_back(std::make_unique<Item>(local));
      }
    }
  }

  // Removed only once the transaction that stops naming the entries has committed.
  if (state->transaction_helper != nullptr) {
    // The callbacks capture these pointers rather than the state, so the caches must live until
    // the commit.
    ContentCache* content_cache = state->content_cache;
    ContentCache* thumbnail_cache = state->thumbnail_cache;
    if (content_cache != nullptr && !released_cache_ids->empty()) {
      // The ids are copied because the caller's set may be gone by then. Content is removed by
      // cache id, thumbnails below by the item's stable id.
      state->transaction_helper->AddCommitCallback(
          [content_cache, ids = *released_cache_ids] { content_cache->Remove(ids); });
    }
    if (thumbnail_cache != nullptr && !dropped_thumbnail_ids->empty()) {
      state->transaction_helper->AddCommitCallback(
          [thumbnail_cache, ids = *dropped_thumbnail_ids] { thumbnail_cache->Remove(ids); });
    }
    // Copied before the loop below changes and moves the collected items.
    std::vector<Item> pinned;
    for (const OwnedItem& item : collected) {
      if (IsPinned(*item)) pinned.push_back(*item);
    }
    ContentPrefetcher* prefetcher = state->prefetcher;
    if (prefetcher != nullptr && !pinned.empty()) {
      state->transaction_helper->AddCommitCallback([prefetcher, pinned] {
        for (const Item& item : pinned) prefetcher->Schedule(item);
      });
    }
  }

  OwnedItemList to_store;
  for (OwnedItem& item : collected) {
    bool must_store = false;
    if (HasInactiveContentEntries(*item)) {
      ClearInactiveContentEntries(item.get());
      must_store = true;
    }
    std::string revision_id;
    // The outdated revision is remembered under its own key, which makes the item worth storing
    // even if nothing else changed.
    if (GetContentEntryRevisionId(*item, &revision_id)) {
      BRANNIC_SYNC_CHECK(state->metrics, "DropStaleItemsContentMetadata", !revision_id.empty());
      SetLocalOnlyStringProperty(kStaleRevisionIdKey, revision_id, item.get());
      must_store = true;
    }
    if (HasLocalContentModifiedDate(*item)) {
      ClearLocalContentSize(item.get());
      RemoveLocalOnlyProperty(kModifiedDateKey, item.get());
      ClearLocalContentModifiedDate(item.get());
      must_store = true;
    }
    // Items left as they were are not written back.
    if (must_store) to_store.push_back(std::move(item));
  }
  if (to_store.empty()) return SUCCESS;
  return PersistAndWait(state->local_store, context, std::move(to_store), true);
}

}  // namespace brannic
