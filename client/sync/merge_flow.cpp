/*
 * Applies a single cloud change in a fixed sequence: load the stored item, choose between
 * deletion, an optimistic create and a plain update, rebase the queue, then persist and report the
 * result. RunMergeFlow drives this and waits for each store answer, so failures come back as plain
 * statuses. MergeCloudItem writes rebased operations into the queue and hands the resulting item
 * to RecordMergedItem. An item without a stable id is the signal between them that nothing is to
 * be stored. Queue, store and collector belong to the caller, whose transaction covers all the
 * writes.
 */
#include "client/sync/merge_flow.h"

#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "client/common/item_util.h"
#include "client/common/store_delegates.h"
#include "client/sync/mutation_util.h"
#include "client/sync/operation_util.h"
#include "client/sync/optimistic_create_merge.h"
#include "client/sync/sync_task.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/merge_flow";

using fenwel::ds::Item;
using fenwel::ds::ItemChange;

// The collector hears of merged items from the flow itself, so the store must not report them.
constexpr PersistItemsOptions kMergedPersistOptions{true, false, false, false};

Status DeleteAndWait(LocalStore* store, ExecutionContext* context, const std::string& id) {
  std::vector<MutateItemRequest> requests(1);
  requests[0].set_type(MutateItemRequest::DELETE);
  requests[0].set_id(id);
  StatusList statuses;
  std::vector<DeletedItemRecord> records;
  return CallAndWait<StatusList, std::vector<DeletedItemRecord>>(
      context,
      [&](auto answer) { store->DeleteItems(std::move(requests), true, std::move(answer)); },
      &statuses, &records);
}

// Erases the item's queued metadata operations before deleting the item itself, because edits of a
// deleted item have nothing left to apply to. With a rename and a move queued, both are erased and
// then the item is deleted.
Status DeleteKnownItem(int64_t stable_id, const std::string& id, OperationQueue* queue,
                       LocalStore* store, MetricsDelegate* metrics, ExecutionContext* context) {
  for (OperationQueue::Position entry : queue->GetOperationsForItem(stable_id)) {
    // An upload found here breaks the caller's contract. It is reported and stays in the queue,
    // while the deletion after the loop still goes ahead.
    if (GetOperationType(*entry) == CONTENT_UPDATE) {
      BRANNIC_LOG(ERROR,
                  "Cloud delete passed to MergeFlow while a content upload for the item exists in "
                  "the operation queue. These cloud deletes should have been filtered out by "
                  "MergeTask.");
      BRANNIC_SYNC_CHECK(metrics, "DeleteKnownItem", false);
      continue;
    }
    queue->EraseForCloudDeletion(entry);
  }
  return DeleteAndWait(store, context, id);
}

void AppendChanges(NotificationHelper* collector, ItemChangeList changes) {
  if (!changes.empty()) AppendItemsFlaggingMembers(collector, std::move(changes));
}

// Rebases one metadata update onto `cloud`: the queued request applied to the state before it.
Status RebaseUpdate(const Operation& entry, const Item& cloud, const OperationQueue& queue,
                    LocalStore* store, ExecutionContext* context, Operation* delta) {
  // The ids are filled into a copy because queue entries are kept without cloud ids; the entry
  // itself changes only when MergeCloudItem hands the finished delta to the queue.
  Operation copy = entry;
  Status status = MergeItemIdsIntoOperation(store, &copy, context);
  if (status != SUCCESS) return status;
  MutateItemRequest request;
  status = ValidateOperation(copy, &request);
  if (status != SUCCESS) return status;
  Item initial;
  GetItemStateBeforeOperation(copy, cloud, queue, &initial);
  Item final_item = initial;
  // A request that cannot be applied to the new state fails the whole merge of this change rather
  // than dropping the user's edit.
  if (!MergeMutateRequestIntoItem(request, &final_item)) return SYNC_OPERATION_ERROR;
  *delta->mutable_initial_item() = std::move(initial);
  // The stable id has to be read before final_item is moved into the delta.
  delta->set_stable_id(final_item.stable_id());
  *delta->mutable_final_item() = std::move(final_item);
  return SUCCESS;
}

}  // namespace

// A change keyed "local-1" that carries an item with id "c9" gives true, and one keyed "c9" with
// the same item gives false. Team ids are compared only when the change has a team id and no item
// id. A change without an item, such as a plain deletion, is never an optimistic create.
bool IsOptimisticCreateChange(const ItemChange& change) {
  if (!change.team_fenwel_id().empty() && change.item_id().empty()) {
    if (!change.has_item()) return false;
    return change.item().team_fenwel_id() != change.team_fenwel_id();
  }
  if (!change.has_item()) return false;
  return change.item().id() != change.item_id();
}

// Rebases the entries one after another and takes the final item of the last metadata entry as the
// result. If the cloud title is now "A" and a rename to "B" is queued, the entry's initial state
// gets "A", its final state "B", and merged carries "B" on top of the cloud's other fields.
Status MergeCloudItem(Item cloud_item, OperationQueue* queue, LocalStore* store, Item* merged,
                      MetricsDelegate* metrics, ExecutionContext* context) {
  BRANNIC_SYNC_CHECK(metrics, "MergeCloudItem", cloud_item.has_stable_id());
  std::vector<OperationQueue::Position> entries =
      queue->GetOperationsForItem(cloud_item.stable_id());
  if (entries.empty()) {
    *merged = std::move(cloud_item);
    return SUCCESS;
  }
  const Operation* last = nullptr;
  for (OperationQueue::Position entry : entries) {
    const OpType type = GetOperationType(*entry);
    // An upload holds bytes, not metadata: the item's state comes from the metadata entries.
    if (type == CONTENT_UPDATE) continue;
    Operation delta;
    Status status = SUCCESS;
    switch (type) {
      case METADATA_CREATE_OR_COPY:
        delta.set_stable_id(cloud_item.stable_id());
        *delta.mutable_final_item() = cloud_item;
        // A copy, which names a source item, takes the cloud's state whole; only a plain create
        // keeps its queued title, trash state and folders.
        if (!entry->has_source_item_stable_id()) {
          // A create still queued whose file the cloud already holds (its answer was lost)
          // keeps the name, trash state and folders it was given since: they go with its
          // resend, and the cloud's older ones must not replace them.
          CopyTitleTrashAndParents(entry->final_item(), delta.mutable_final_item());
        }
        break;
      // A deletion has no final state, so only the state it starts from is refreshed.
      case METADATA_DELETE:
        delta.set_stable_id(cloud_item.stable_id());
        GetItemStateBeforeOperation(*entry, cloud_item, *queue, delta.mutable_initial_item());
        break;
      default:
        status = RebaseUpdate(*entry, cloud_item, *queue, store, context, &delta);
        break;
    }
    if (status == SUCCESS) {
      // The delta was built from the cloud item and so holds cloud ids, which must not enter the
      // queue. It is written back before the next entry is handled, because the queue is itself an
      // input when the state before a later entry is computed.
      ClearCloudIdsFromOperation(&delta);
      status = queue->AddOperation(entry, std::move(delta));
    }
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to update non-content update operation: %s",
                  Status_Name(status).c_str());
      return status;
    }
    // The local deletion is still queued: nothing is written.
    if (type == METADATA_DELETE) return SUCCESS;
    // This points into the queue, not at a copy, so the entry must stay there until its final item
    // is read after the loop.
    last = &*entry;
  }
  if (last == nullptr) {
    // Only uploads are queued (say, a create's answer merged after the create left the queue):
    // the cloud state is the item's, with its cloud id.
    *merged = std::move(cloud_item);
    return SUCCESS;
  }
  merged->Clear();
  if (last->has_final_item()) *merged = last->final_item();
  // The swap replaces the properties instead of adding to them: those from the queue entry end up
  // in cloud_item, a by-value parameter, and vanish with it.
  merged->mutable_property()->Swap(cloud_item.mutable_property());
  // The queue keeps items without cloud ids; the store needs them back.
  Operation carrier;
  // The id lookup works on operations only, so the item travels in a throwaway one. It is swapped
  // back even when the lookup fails.
  carrier.mutable_final_item()->Swap(merged);
  Status status = MergeItemIdsIntoOperation(store, &carrier, context);
  merged->Swap(carrier.mutable_final_item());
  return status;
}

Status RecordMergedItem(Item* merged, const std::string& id, LocalStore* store,
                        NotificationHelper* collector, ExecutionContext* context) {
  OwnedItem persisted;
  Status status =
      PersistItemAndWait(store, context, &persisted, *merged, kMergedPersistOptions, false);
  if (status != SUCCESS) return status;
  // From here on merged is what the store returned, so both the tombstone test and the report
  // describe the stored item, not the one handed in.
  if (persisted) *merged = *persisted;
  if (merged->is_tombstone()) return SUCCESS;
  ItemChangeList changes;
  changes.push_back(MakeItemChangeWithId(merged, id));
  AppendItemsFlaggingMembers(collector, std::move(changes));
  return SUCCESS;
}

Status RunMergeFlow(std::unique_ptr<ItemChange> cloud_change, OperationQueue* queue,
                    NotificationHelper* collector, LocalStore* store, MetricsDelegate* metrics,
                    ExecutionContext* context) {
  static const Location site("RunMergeFlow", kLogPath, __LINE__);
  if (metrics != nullptr) metrics->Attach(site);
  const int64_t stable_id = cloud_change->stable_id();
  BRANNIC_SYNC_CHECK(metrics, "RunMergeFlow", stable_id > 0);

  OwnedItem local;
  const Status loaded = GetItemByStableIdAndWait(store, context, &local, stable_id);
  // The id the store already knows wins, so an item made on the device is reported under its local
  // id. The change's own id serves when the item is not stored or has no id yet.
  const std::string id = local && !local->id().empty() ? local->id() : cloud_change->item_id();
  switch (loaded) {
    case INTERRUPTED:
      return INTERRUPTED;
    case DELETED_RESOURCE:
      return SUCCESS;
    case UNAVAILABLE_RESOURCE:
    case SUCCESS:
      if (cloud_change->deleted()) {
        // An item the store does not know needs no deletion, but a new state of it goes on below
        // and is written as a new item.
        if (loaded == UNAVAILABLE_RESOURCE) return SUCCESS;
        return DeleteKnownItem(stable_id, id, queue, store, metrics, context);
      }
      break;
    default:
      BRANNIC_LOG(ERROR, "Failed to load local item for applying cloud changes: %s",
                  Status_Name(loaded).c_str());
      return loaded;
  }

  BRANNIC_SYNC_CHECK(metrics, "RunMergeFlow", cloud_change->has_item());
  Item merged;
  if (IsOptimisticCreateChange(*cloud_change)) {
    // Further changes caused by the re-keying are held back until the item itself is merged, so a
    // later failure leaves the collector without them.
    ItemChangeList extra;
    Status status =
        MergeOptimisticCreate(stable_id, id, cloud_change->item(), &extra, store, context);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to merge optimistic create: %s", Status_Name(status).c_str());
      return status;
    }
    status = MergeCloudItem(cloud_change->item(), queue, store, &merged, metrics, context);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to merge cloud item into operation queue: %s",
                  Status_Name(status).c_str());
      return status;
    }
    // A queued local deletion left merged empty. The re-keying has still happened, so its changes
    // are reported although the item is not written.
    if (!merged.has_stable_id()) {
      AppendChanges(collector, std::move(extra));
      return SUCCESS;
    }
    status = RecordMergedItem(&merged, id, store, collector, context);
    if (status != SUCCESS) {
      BRANNIC_LOG(ERROR, "Failed to update local item for an optimistic create: %s",
                  Status_Name(status).c_str());
      return status;
    }
    AppendChanges(collector, std::move(extra));
    return SUCCESS;
  }
  Status status = MergeCloudItem(cloud_change->item(), queue, store, &merged, metrics, context);
  if (status != SUCCESS) {
    BRANNIC_LOG(ERROR, "Failed to merge cloud item into operation queue: %s",
                Status_Name(status).c_str());
    return status;
  }
  if (!merged.has_stable_id()) return SUCCESS;
  return RecordMergedItem(&merged, id, store, collector, context);
}

}  // namespace brannic
