// Store calls for straight-line flows: each adapter calls one asynchronous store operation, waits
// for its answer by yielding the execution context (CallAndWait), and returns the answer's
// status.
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
#include "client/sync/call_and_wait.h"
#include "client/sync/local_store/local_store.h"

namespace brannic {

// The instances the flows use. Items that are not found come back absent (null).
FILESYNC_EXPORT Status MergeStableIdsAndWait(LocalStore* store, ExecutionContext* context,
                                             std::vector<int64_t>* stable_ids,
                                             std::vector<std::string> item_ids);
FILESYNC_EXPORT Status IncrementLocalCounterAndWait(LocalStore* store, ExecutionContext* context,
                                                    int64_t* new_value, int64_t amount);
FILESYNC_EXPORT Status MarkStableIdAsLocalAndWait(LocalStoreInterface* store,
                                                  ExecutionContext* context, int64_t stable_id,
                                                  bool local);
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
