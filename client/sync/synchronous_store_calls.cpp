/*
 * Turns callback-style store operations into calls that return a Status. Each function gives
 * CallAndWait a lambda that starts the operation with `answer` as its callback, and the template
 * arguments name the values that follow the status in that answer. The lambdas capture by
 * reference, so they rely on running before CallAndWait returns. Callers must be running inside
 * `context`, since that is what gets suspended.
 */
#include "client/sync/synchronous_store_calls.h"

namespace brannic {

Status MergeStableIdsAndWait(LocalStore* store, ExecutionContext* context,
                             std::vector<int64_t>* stable_ids, std::vector<std::string> item_ids) {
  return CallAndWait<std::vector<int64_t>>(
      context, [&](auto answer) { store->MergeStableIds(std::move(item_ids), std::move(answer)); },
      stable_ids);
}

Status IncrementLocalCounterAndWait(LocalStore* store, ExecutionContext* context,
                                    int64_t* new_value, int64_t amount) {
  return CallAndWait<int64_t>(
      context, [&](auto answer) { store->IncrementLocalCounter(amount, std::move(answer)); },
      new_value);
}

Status MarkStableIdAsLocalAndWait(LocalStoreInterface* store, ExecutionContext* context,
                                  int64_t stable_id, bool local) {
  // The empty template list means the answer carries a status and no value, so there is no output
  // argument.
  return CallAndWait<>(context, [&](auto answer) {
    store->MarkStableIdAsLocal(stable_id, local, std::move(answer));
  });
}

Status PersistItemAndWait(LocalStore* store, ExecutionContext* context, OwnedItem* persisted,
                          const fenwel::ds::Item& item, PersistItemsOptions options,
                          bool team_fenwel_list) {
  return CallAndWait<OwnedItem>(
      context,
      [&](auto answer) { store->PersistItem(item, options, team_fenwel_list, std::move(answer)); },
      persisted);
}

Status GetItemAndWait(LocalStore* store, ExecutionContext* context, OwnedItem* item,
                      const std::string& item_id) {
  Status status = CallAndWait<OwnedItem>(
      context, [&](auto answer) { store->GetItem(item_id, std::move(answer)); }, item);
  // Clears the output on failure, so an item the caller's pointer held before the call cannot be
  // mistaken for the answer.
  if (status != SUCCESS) item->reset();
  return status;
}

Status GetItemByStableIdAndWait(LocalStore* store, ExecutionContext* context, OwnedItem* item,
                                int64_t stable_id) {
  Status status = CallAndWait<OwnedItem>(
      context, [&](auto answer) { store->GetItemByStableId(stable_id, std::move(answer)); }, item);
  // As in GetItemAndWait, a failed lookup leaves no earlier item behind.
  if (status != SUCCESS) item->reset();
  return status;
}

Status GetItemsByStableIdAndWait(LocalStore* store, ExecutionContext* context, StatusList* statuses,
                                 OwnedItemList* items,
                                 const std::unordered_set<int64_t>& stable_ids) {
  return CallAndWait<StatusList, OwnedItemList>(
      context,
      [&](auto answer) {
        // The store's callback has two lists and no leading status, so this closure adapts it to
        // the shape CallAndWait expects. A returned SUCCESS therefore says only that the answer
        // arrived; the outcome of the lookups is in `statuses`.
        store->GetItemsByStableId(
            stable_ids, [answer = std::move(answer)](StatusList found, OwnedItemList list) {
              answer(SUCCESS, std::move(found), std::move(list));
            });
      },
      statuses, items);
}

Status DeleteItemAndWait(LocalStore* store, ExecutionContext* context,
                         std::unique_ptr<MutateItemRequest>* request, bool notify) {
  std::unique_ptr<MutateItemRequest> taken = std::move(*request);
  request->reset();
  std::vector<MutateItemRequest> requests;
  // A null request yields an empty list, and DeleteItems is still called with it.
  if (taken) requests.push_back(std::move(*taken));
  return CallAndWait<>(context, [&](auto answer) {
    store->DeleteItems(
        std::move(requests), notify,
        [answer = std::move(answer)](Status status, StatusList, std::vector<DeletedItemRecord>) {
          // Only the overall status is passed on; the status list and the deleted item records are
          // dropped here.
          answer(status);
        });
  });
}

Status MergeStoredLocalPropertiesAndWait(LocalStore* store, ExecutionContext* context,
                                         OwnedItemList* items) {
  // The caller's list is emptied before the wait, so it does not show the old items while the
  // store works on them. The explicit clear matters because a moved-from container is not
  // guaranteed to be empty.
  OwnedItemList given = std::move(*items);
  items->clear();
  return CallAndWait<OwnedItemList>(
      context,
      [&](auto answer) { store->MergeLocalProperties(std::move(given), std::move(answer)); },
      items);
}

}  // namespace brannic
