/*
 * Exchanges the title, parents, flags and local content of two stored items, while each keeps its
 * own stable id, etag and version. RunSwapFlow loads both, gives each a content entry, swaps them
 * in memory, writes them to the store and records a change for each. It then queues the metadata
 * updates, and after them the content uploads. The order matters: entries are filled in while they
 * still match their item, and the queue steps count on each item already holding what its partner
 * held before.
 */
#include "client/sync/swap_flow.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/sync/operation_util.h"
#include "client/sync/sync_task.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/swap_flow";

using fenwel::ds::Item;

// A soft check logged under the text the sites have always logged.
#define BRANNIC_SWAP_CHECK(metrics, function, condition, text)                \
  do {                                                                        \
    if (!(condition)) {                                                       \
      static const Location brannic_check_site(function, kLogPath, __LINE__); \
      ReportFailedCheck(metrics, brannic_check_site, text);                   \
    }                                                                         \
  } while (0)

// Value and presence move together.
#define BRANNIC_SWAP_OPTIONAL(a, b, field) \
  do {                                     \
    const bool a_has = (a)->has_##field(); \
    const bool b_has = (b)->has_##field(); \
    auto a_value = (a)->field();           \
    auto b_value = (b)->field();           \
    if (b_has) {                           \
      (a)->set_##field(b_value);           \
    } else {                               \
      (a)->clear_##field();                \
    }                                      \
    if (a_has) {                           \
      (b)->set_##field(a_value);           \
    } else {                               \
      (b)->clear_##field();                \
    }                                      \
  } while (0)

// Moves only the fields named here, so file_size stays with its old item although md5_checksum
// moves; FillMissingContentSize depends on that. Parents and their stable ids are swapped together
// so that the two lists keep describing the same folders.
void SwapItemFields(Item* a, Item* b) {
  a->mutable_parent()->Swap(b->mutable_parent());
  a->mutable_parent_stable_id()->Swap(b->mutable_parent_stable_id());
  BRANNIC_SWAP_OPTIONAL(a, b, title);
  BRANNIC_SWAP_OPTIONAL(a, b, primary_sync_parent_id);
  BRANNIC_SWAP_OPTIONAL(a, b, mime_type);
  BRANNIC_SWAP_OPTIONAL(a, b, description);
  BRANNIC_SWAP_OPTIONAL(a, b, starred);
  BRANNIC_SWAP_OPTIONAL(a, b, trashed);
  BRANNIC_SWAP_OPTIONAL(a, b, explicitly_trashed);
  BRANNIC_SWAP_OPTIONAL(a, b, md5_checksum);
}

#undef BRANNIC_SWAP_OPTIONAL

// An item without the property loses it; only the string value moves.
void SwapStringProperty(const std::string& key, Item* a, Item* b) {
  // Both lookups point into the items, so the values are copied out below before either item is
  // changed. With "x" on a and nothing on b, a loses the property and b ends up with "x".
  const fenwel::ds::LocalOnlyProperty* found_a = FindLocalProperty(key, *a);
  const fenwel::ds::LocalOnlyProperty* found_b = FindLocalProperty(key, *b);
  const bool a_has = found_a != nullptr && found_a->has_string_value();
  const bool b_has = found_b != nullptr && found_b->has_string_value();
  std::string a_value = a_has ? found_a->string_value() : std::string();
  std::string b_value = b_has ? found_b->string_value() : std::string();
  if (b_has) {
    SetLocalOnlyStringProperty(key, std::move(b_value), a);
  } else {
    RemoveLocalOnlyProperty(key, a);
  }
  if (a_has) {
    SetLocalOnlyStringProperty(key, std::move(a_value), b);
  } else {
    RemoveLocalOnlyProperty(key, b);
  }
}

// A stored false is different from no value: if a holds false and b holds nothing, b receives an
// explicit false and a loses the property.
void SwapBoolProperty(const std::string& key, Item* a, Item* b) {
  const fenwel::ds::LocalOnlyProperty* found_a = FindLocalProperty(key, *a);
  const fenwel::ds::LocalOnlyProperty* found_b = FindLocalProperty(key, *b);
  const bool a_has = found_a != nullptr && found_a->has_bool_value();
  const bool b_has = found_b != nullptr && found_b->has_bool_value();
  const bool a_value = a_has && found_a->bool_value();
  const bool b_value = b_has && found_b->bool_value();
  if (b_has) {
    SetLocalOnlyBoolProperty(key, b_value, a);
  } else {
    RemoveLocalOnlyProperty(key, a);
  }
  if (a_has) {
    SetLocalOnlyBoolProperty(key, a_value, b);
  } else {
    RemoveLocalOnlyProperty(key, b);
  }
}

bool IsFolder(const Item& item) { return item.mime_type() == kFolderMimeType; }

// Gives the item a content cache id from the local counter when it has none, and fills the
// entry's revision from the item's head revision when the entry names none.
Status EnsureContentEntry(Item* item, const SwapFlowServices& services, ExecutionContext* context) {
  // An id that is already there is kept, so the counter advances only for an item without one. If
  // the counter call fails, the item is left unchanged.
  if (!HasContentCacheId(*item)) {
    int64_t id = 0;
    Status status = IncrementLocalCounterAndWait(services.local_store, context, &id, 1);
    if (status != SUCCESS) return status;
    SetContentCacheId(id, item);
  }
  // Revision id and size are recorded together from the item's own cloud fields. This is correct
  // only before the swap, while the entry still belongs to this item; afterwards the record
  // travels with the content.
  if (!HasContentEntryRevisionId(*item) && item->has_head_revision_id()) {
    SetContentEntryItemAndRevisionId(item->id(), item->head_revision_id(), item);
    SetContentEntryRevisionSize(item->file_size(), item);
  }
  return SUCCESS;
}

// Runs after the swap and never replaces a known size. The entry's revision size comes first, with
// a negative value counting as unknown. Next is the partner's file_size, because that field did
// not move and still describes the content this item has just received. For example, with no local
// size, a revision size of -1 and a partner file_size of 500, the item gets 500; without that
// file_size it gets 0.
void FillMissingContentSize(Item* item, const Item& partner) {
  if (HasLocalContentSize(*item)) return;
  const int64_t revision_size = GetContentEntryRevisionSize(*item);
  if (revision_size >= 0) {
    SetLocalContentSize(revision_size, item);
  } else if (partner.has_file_size()) {
    SetLocalContentSize(partner.file_size(), item);
  } else {
    SetLocalContentSize(0, item);
  }
}

// An item that fails this test is still swapped, stored and reported as changed; only its queue
// operations are left out.
bool TakesPartInQueue(const Item& item) {
  return !HasLocalProperty(kDeleteItemOnStartupKey, item) && !IsDoNotUpload(item);
}

// The update that turns the cloud's copy of `item` (it still holds `partner`'s state there)
// into the swapped one; the item's own etag and version guard it.
Status QueueMetadataUpdate(const LocalOperationOptions& options, const Item& item,
                           const Item& partner, const SwapFlowServices& services, bool* dropped) {
  Operation delta;
  delta.set_stable_id(item.stable_id());
  *delta.mutable_final_item() = item;
  // After the swap the partner holds the fields this item had before, so it serves as the starting
  // state. If item 1 was "a.txt" and item 2 "b.txt", the update for item 1 runs from "a.txt" to
  // "b.txt".
  Item* initial = delta.mutable_initial_item();
  *initial = partner;
  initial->set_stable_id(item.stable_id());
  // The copy brought along the partner's etag and version. Where the item has none of its own the
  // field is cleared, since a leftover value would guard the update with another item's state.
  if (item.has_etag()) {
    initial->set_etag(item.etag());
  } else {
    initial->clear_etag();
  }
  if (item.has_version()) {
    initial->set_version(item.version());
  } else {
    initial->clear_version();
  }
  ClearCloudIdsFromOperation(&delta);
  return AddLocalOperation(options.recent_create_window_ms, options.collapse_moves, &delta,
                           services.queue, services.content_cache, services.transaction_helper,
                           services.metrics, dropped, services.clock);
}

}  // namespace

// Expects an item whose content entry is already the swapped one. An entry that cannot be parsed
// ends the call before the queue is touched.
Status MaybeAddContentUpload(const LocalOperationOptions& options, const Item& item,
                             const SwapFlowServices& services) {
  LocalContentEntry entry;
  if (!LoadContentEntry(item, &entry)) return kUnparsableContentEntry;
  OperationQueue* queue = services.queue;
  // The entry has just come over from the partner, so no upload of it is expected under this
  // item's stable id yet.
  if (HasQueuedContentUploadForEntry(*queue, item.stable_id(), entry.id())) {
    BRANNIC_LOG(ERROR,
                "Post-swap item already has a queued content upload for the active content "
                "entry.");
    BRANNIC_SYNC_CHECK(services.metrics, "MaybeAddContentUpload", false);
  }
  // Queued updates of this item refer to the content it held before the swap, so they are erased
  // and their hold on that content is released before the new upload is added. Updates in any
  // other state stay in the queue.
  for (OperationQueue::Position position : queue->GetOperationsForItem(item.stable_id())) {
    if (GetOperationType(*position) == CONTENT_UPDATE && position->state() == Operation::QUEUED) {
      EraseOperationAndReleaseContent(position, queue, services.content_cache,
                                      services.transaction_helper);
    }
  }
  Operation delta;
  delta.set_stable_id(item.stable_id());
  delta.mutable_content_upload()->set_opaque_text_12(GetLocalTitle(item));
  *delta.mutable_content_upload()->mutable_content_entry() = entry;
  return AddLocalOperation(options.recent_create_window_ms, options.collapse_moves, &delta, queue,
                           services.content_cache, services.transaction_helper, services.metrics,
                           nullptr, services.clock);
}

// Returns SUCCESS without changing anything when either item is gone. On a failure, store writes,
// queue operations and entries in item_changes made so far are not undone here; that is left to
// the caller's transaction. dropped_stable_id is written only when an update is dropped, so the
// caller must give it a starting value.
Status RunSwapFlow(int64_t stable_id_1, int64_t stable_id_2, const LocalOperationOptions& options,
                   const SwapFlowServices& services, ItemChangeList* item_changes,
                   int64_t* dropped_stable_id, ExecutionContext* context) {
  MetricsDelegate* metrics = services.metrics;
  OwnedItem item_1;
  OwnedItem item_2;
  bool gone = false;
  for (auto [stable_id, slot] :
       {std::make_pair(stable_id_1, &item_1), std::make_pair(stable_id_2, &item_2)}) {
    Status status = GetItemByStableIdAndWait(services.local_store, context, slot, stable_id);
    if (status == DELETED_RESOURCE) {
      // The loop goes on instead of returning at once, so a real failure to load the second item
      // is still reported even when the first is gone.
      gone = true;
      continue;
    }
    if (status != SUCCESS) return status;
    // A local delete leaves a tombstone that the store still hands out; it is gone as well.
    if (!*slot || (*slot)->is_tombstone()) {
      gone = true;
      continue;
    }
    BRANNIC_SWAP_CHECK(metrics, "RunSwapFlow", ValidateItem(**slot), "ValidateItem(*pair.second)");
    BRANNIC_SWAP_CHECK(metrics, "RunSwapFlow", !IsFolder(**slot), "!IsFolder(*pair.second)");
  }
  if (gone) return SUCCESS;

  for (Item* item : {item_1.get(), item_2.get()}) {
    Status status = EnsureContentEntry(item, services, context);
    if (status != SUCCESS) return status;
  }

  SwapItemFields(item_1.get(), item_2.get());
  // Each item records the stable id of the other, hence the crossed ids.
  SetLocalOnlyInt64Property(kSwapStableIdKey, stable_id_1, item_2.get());
  SetLocalOnlyInt64Property(kSwapStableIdKey, stable_id_2, item_1.get());
  SwapLocalContentSize(item_1.get(), item_2.get());
  SwapContentEntries(item_1.get(), item_2.get());
  SwapLocalContentModifiedDate(item_1.get(), item_2.get());
  // The thumbnails show the content that has just moved.
  if (services.thumbnail_cache != nullptr) {
    services.thumbnail_cache->Remove({stable_id_1, stable_id_2});
  }
  SwapStringProperty(kLocalTitleKey, item_1.get(), item_2.get());
  SwapLocalProperty(kModifiedDateKey, item_1.get(), item_2.get(), ReadInt64LocalProperty);
  SwapBoolProperty(kDirtyHandleKey, item_1.get(), item_2.get());
  SwapBoolProperty(kUnsavedWritesKey, item_1.get(), item_2.get());
  BRANNIC_SWAP_CHECK(metrics, "RunSwapFlow", HasContentCacheId(*item_1),
                     "HasContentCacheId(item_1)");
  BRANNIC_SWAP_CHECK(metrics, "RunSwapFlow", HasContentCacheId(*item_2),
                     "HasContentCacheId(item_2)");
  FillMissingContentSize(item_1.get(), *item_2);
  FillMissingContentSize(item_2.get(), *item_1);

  PersistItemsOptions persist;
  // The items are written one after the other. After the first write, item_2 is stored under the
  // old title of item_1 while item_1 still has it too, which a title check could take for a
  // conflict.
  persist.skip_local_title_conflict_check = true;
  for (OwnedItem* item : {&item_2, &item_1}) {
    BRANNIC_SWAP_CHECK(metrics, "PersistItems", ValidateItem(**item), "ValidateItem(*item)");
    BRANNIC_SWAP_CHECK(metrics, "PersistItems", HasLocalContentSize(**item),
                       "HasDirtyContentSize(*item)");
    OwnedItem persisted;
    Status status =
        PersistItemAndWait(services.local_store, context, &persisted, **item, persist, false);
    if (status != SUCCESS) return status;
    // The form the store hands back replaces the one in memory, so the changes and queue
    // operations below are built from it. Raw pointers taken from item_1 or item_2 before this
    // point must not be used afterwards.
    if (persisted) *item = std::move(persisted);
  }

  for (const Item* item : {item_2.get(), item_1.get()}) {
    BRANNIC_SWAP_CHECK(metrics, "PersistItems",
                       item->stable_id() == stable_id_1 || item->stable_id() == stable_id_2,
                       "item.stable_id() == item_2->stable_id()");
    auto change = std::make_unique<fenwel::ds::ItemChange>();
    change->set_item_id(item->id());
    change->set_stable_id(item->stable_id());
    *change->mutable_item() = *item;
    // Only the change for item_1, the second one added, carries the ids of both items.
    if (item == item_1.get()) {
      change->set_opaque_text_5(item_1->id());
      change->set_opaque_text_6(item_2->id());
    }
    item_changes->push_back(std::move(change));
  }

  // A refused queue change fails the swap, so the caller's transaction does not keep a swap the
  // cloud would never hear of.
  const bool queue_1 = TakesPartInQueue(*item_1);
  const bool queue_2 = TakesPartInQueue(*item_2);
  bool dropped_1 = false;
  bool dropped_2 = false;
  // Both metadata updates are queued before either upload. A dropped update also rules out the
  // content upload for that item further down.
  if (queue_1) {
    Status status = QueueMetadataUpdate(options, *item_1, *item_2, services, &dropped_1);
    if (status != SUCCESS) return status;
    if (dropped_1) *dropped_stable_id = stable_id_1;
  }
  if (queue_2) {
    Status status = QueueMetadataUpdate(options, *item_2, *item_1, services, &dropped_2);
    if (status != SUCCESS) return status;
    BRANNIC_SWAP_CHECK(metrics, "UpdateOperationQueue", !dropped_1 || !dropped_2,
                       "!deleted_item_1_from_operation_queue || "
                       "!deleted_item_2_from_operation_queue");
    if (dropped_2) *dropped_stable_id = stable_id_2;
  }
  if (queue_1 && !dropped_1) {
    Status status = MaybeAddContentUpload(options, *item_1, services);
    if (status != SUCCESS) return status;
  }
  if (queue_2 && !dropped_2) {
    Status status = MaybeAddContentUpload(options, *item_2, services);
    if (status != SUCCESS) return status;
  }

  // Left until every step that can fail has succeeded, so an early return leaves the contexts
  // under their old stable ids.
  if (services.content_contexts != nullptr) {
    services.content_contexts->SwapStableIds(stable_id_1, stable_id_2);
  }
  return SUCCESS;
}

}  // namespace brannic
