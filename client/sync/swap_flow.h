// Two items trade places after a file dance: each takes the other's parents, name, type, flags,
// local state and content while keeping its own identity (ids, etag, version), both are stored
// and reported, and the operations that bring their cloud copies up to date are queued.
#pragma once

#include <cstdint>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/common/store_delegates.h"
#include "client/proto/item.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/transaction_helper.h"
#include "syncbase/clock.h"

namespace brannic {

// A content entry that is stored but does not parse.
constexpr Status kUnparsableContentEntry = static_cast<Status>(51);

// What AddLocalOperation is told about queueing a local change.
struct LocalOperationOptions {
  int64_t recent_create_window_ms = 0;
  bool collapse_moves = false;
};

// What a swap runs with; everything but the clock is the caller's and must outlive the call.
struct SwapFlowServices {
  TransactionHelper* transaction_helper = nullptr;
  MetricsDelegate* metrics = nullptr;
  LocalStore* local_store = nullptr;
  ContentCache* content_cache = nullptr;
  ContentCache* thumbnail_cache = nullptr;
  ContentContextCache* content_contexts = nullptr;
  OperationQueue* queue = nullptr;
  Clock* clock = Clock::System();
};

// Swaps item `stable_id_1` (whose dance was recognised) with its partner `stable_id_2` inside the
// caller's transaction. Appends the two items' changes to `item_changes`; `dropped_stable_id`
// names an item whose queued operations were dropped (untouched otherwise). SUCCESS without a
// change when either item is deleted. A failure (a refused queue change included) is to roll
// the caller's transaction back. Requires: on the engine's thread, inside `context`.
FILESYNC_EXPORT Status RunSwapFlow(int64_t stable_id_1, int64_t stable_id_2,
                                   const LocalOperationOptions& options,
                                   const SwapFlowServices& services, ItemChangeList* item_changes,
                                   int64_t* dropped_stable_id, ExecutionContext* context);

// Replaces the item's queued content uploads by one of its active content entry.
FILESYNC_EXPORT Status MaybeAddContentUpload(const LocalOperationOptions& options,
                                             const fenwel::ds::Item& item,
                                             const SwapFlowServices& services);

}  // namespace brannic
