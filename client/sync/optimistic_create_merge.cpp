/*
 * Runs the store's asynchronous calls as one fixed sequence: each is started, waited for on the
 * execution context, and its status decides whether the next one starts. The properties under the
 * local id are deleted last, so a failure in an earlier step leaves them in place.
 * ReplaceLocalParentId is the middle step and can also be called alone; it appends to the caller's
 * change list without clearing it.
 */
#include "client/sync/optimistic_create_merge.h"

#include <memory>
#include <utility>

#include "client/common/item_util.h"
#include "client/sync/synchronous_store_calls.h"

namespace brannic {
namespace {

// Children are written with a fresh local title only.
constexpr PersistItemsOptions kChildPersistOptions{true, false, false, false};

// Fits calls that answer with a status alone; the generic answer is handed on as a StatusCallback.
Status Wait(ExecutionContext* context, const std::function<void(StatusCallback)>& start) {
  return CallAndWait<>(context, [&](auto answer) { start(std::move(answer)); });
}

}  // namespace

Status ReplaceLocalParentId(int64_t stable_id, const std::string& local_id,
                            const std::string& cloud_id, ItemChangeList* changes, LocalStore* store,
                            ExecutionContext* context) {
  OwnedItemList children;
  Status status = CallAndWait<OwnedItemList>(
      context, [&](auto answer) { store->GetChildren(stable_id, std::move(answer)); }, &children);
  if (status != SUCCESS) return status;
  for (OwnedItem& child : children) {
    // Only matching entries are replaced, in place: parents [a, local_id, b] become [a, cloud_id,
    // b].
    for (int i = 0; i < child->parent_size(); ++i) {
      if (child->parent(i) == local_id) child->set_parent(i, cloud_id);
    }
  }
  StatusList statuses;
  OwnedItemList persisted;
  status = CallAndWait<StatusList, OwnedItemList>(
      context,
      [&](auto answer) {
        // The children are moved away here, so the changes below are built from the items the
        // store hands back.
        store->PersistItems(std::move(children), kChildPersistOptions, false, std::move(answer));
      },
      &statuses, &persisted);
  if (status != SUCCESS) return status;
  for (size_t i = 0; i < persisted.size(); ++i) {
    // A child that was not stored gives no change, yet does not fail the step: with one success
    // and one error, one change is added and SUCCESS is returned.
    if (i >= statuses.size() || statuses[i] != SUCCESS || !persisted[i]) continue;
    changes->push_back(MakeItemChangeCopyingItem(*persisted[i]));
  }
  return status;
}

Status MergeOptimisticCreate(int64_t stable_id, const std::string& local_id,
                             const fenwel::ds::Item& cloud_item, ItemChangeList* changes,
                             LocalStore* store, ExecutionContext* context) {
  Status status = SUCCESS;
  if (cloud_item.mime_type() == kFolderMimeType) {
    status = Wait(context, [&](StatusCallback answer) {
      store->UpdateIdsInQueries(local_id, cloud_item.id(), std::move(answer));
    });
    if (status != SUCCESS) return status;
  }
  status = ReplaceLocalParentId(stable_id, local_id, cloud_item.id(), changes, store, context);
  if (status != SUCCESS) return status;
  status = Wait(context, [&](StatusCallback answer) {
    store->MarkStableIdAsLocal(stable_id, false, std::move(answer));
  });
  if (status != SUCCESS) return status;
  return Wait(context, [&](StatusCallback answer) {
    store->DeleteLocalItemProperties(local_id, std::move(answer));
  });
}

}  // namespace brannic
