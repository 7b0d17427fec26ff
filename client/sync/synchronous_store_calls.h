// Store calls for straight-line flows: each adapter calls one asynchronous store operation, waits
// for its answer by yielding the execution context, and returns the answer's status. The answer
// lands in a slot that the adapter and the store's callback share, so a callback that comes
// after a cancelled wait has returned touches nothing the flow owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/proto/mutation.pb.h"
#include "client/sync/local_store/local_store.h"

namespace brannic {

namespace store_call_internal {

template <typename... Values>
struct Slot {
  Status status = INTERRUPTED;
  std::tuple<std::decay_t<Values>...> values;
  ExecutionContextToken token;
  bool waiting = true;
  bool answered = false;
};

template <typename Tuple, size_t... I, typename... Outputs>
void MoveOut(Tuple& values, std::index_sequence<I...>, Outputs*... outputs) {
  ((*outputs = std::move(std::get<I>(values))), ...);
}

}  // namespace store_call_internal

// The recipe: `start` is given the answer callback (Status, Values...) and makes the call. The
// answer's values move into `outputs` once the wait ends with an answer. INTERRUPTED without a
// call when the context is cancelled, and when it is cancelled during the wait.
// Requires: on the context, which the answer resumes on its owner thread.
template <typename... Values, typename Start>
Status CallAndWait(ExecutionContext* context, Start&& start, Values*... outputs) {
  if (context->cancelled()) return INTERRUPTED;
  auto slot = std::make_shared<store_call_internal::Slot<Values...>>();
  start([slot, context](Status status, Values... values) {
    if (!slot->waiting || slot->answered) return;
    slot->answered = true;
    slot->status = status;
    slot->values = std::make_tuple(std::move(values)...);
    context->Resume(&slot->token);
  });
  context->Yield(&slot->token);
  slot->waiting = false;
  if (!slot->answered) return INTERRUPTED;
  store_call_internal::MoveOut(slot->values, std::index_sequence_for<Values...>{}, outputs...);
  return slot->status;
}

// The instances the flows use. Items that are not found come back absent (null).
FILESYNC_EXPORT Status MergeStableIdsAndWait(LocalStore* store, ExecutionContext* context,
                                             std::vector<int64_t>* stable_ids,
                                             std::vector<std::string> item_ids);
FILESYNC_EXPORT Status IncrementLocalCounterAndWait(LocalStore* store, ExecutionContext* context,
                                                    int64_t* new_value, int64_t amount);
FILESYNC_EXPORT Status MarkStableIdAsLocalAndWait(LocalStoreInterface* store, ExecutionContext* context,
                                                  int64_t stable_id, bool local);
FILESYNC_EXPORT Status PersistItemAndWait(LocalStore* store, ExecutionContext* context,
                                          OwnedItem* persisted, const fenwel::ds::Item& item,
                                          PersistItemsOptions options, bool team_fenwel_list);
FILESYNC_EXPORT Status GetItemAndWait(LocalStore* store, ExecutionContext* context, OwnedItem* item,
                                      const std::string& item_id);
FILESYNC_EXPORT Status GetItemByStableIdAndWait(LocalStore* store, ExecutionContext* context,
                                                OwnedItem* item, int64_t stable_id);
// The lookup has no overall status; SUCCESS stands in front of its two lists.
FILESYNC_EXPORT Status GetItemsByStableIdAndWait(LocalStore* store, ExecutionContext* context,
                                                 StatusList* statuses, OwnedItemList* items,
                                                 const std::unordered_set<int64_t>& stable_ids);
// Moves the request out of `request`, which is empty afterwards whatever the outcome.
FILESYNC_EXPORT Status DeleteItemAndWait(LocalStore* store, ExecutionContext* context,
                                         std::unique_ptr<MutateItemRequest>* request, bool notify);

// The store's local properties merged into `items`, which are handed back in place.
FILESYNC_EXPORT Status MergeStoredLocalPropertiesAndWait(LocalStore* store,
                                                         ExecutionContext* context,
                                                         OwnedItemList* items);

}  // namespace brannic
