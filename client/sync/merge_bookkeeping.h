// The merge's bookkeeping before the changes are applied: optimistic creates re-keyed, pushed
// operations retired, obsolete local marks dropped, finished uploads recorded, cloud deletions
// and stale revisions taken out of the content cache. Run inside the merge's second transaction;
// content cache releases and prefetches wait for its commit.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/sync/merge_task.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"

namespace brannic {

// A change of a queued create whose item the store knows by no id.
constexpr Status kOptimisticCreateWithoutId = static_cast<Status>(47);

using StableIdSet64 = std::unordered_set<int64_t>;

FILESYNC_EXPORT Status MergeLocalIdsIntoCloudChangesForOptimisticCreates(MergeState* state,
                                                                         OperationQueue* queue,
                                                                         ExecutionContext* context);
// Retires the pushed metadata operations; their items become collector members.
FILESYNC_EXPORT void SettleProcessedMetadataOperations(MergeState* state, OperationQueue* queue,
                                                       NotificationHelper* collector);
// A retired create whose answer brought no change of its item leaves the item known by the id
// the create reserved (or by none): no later merge will take its local mark away, and without
// that every later operation of the item would wait or fail for a cloud id.
FILESYNC_EXPORT Status ReleaseCreatesSettledWithoutAChange(MergeState* state,
                                                           ExecutionContext* context);
FILESYNC_EXPORT Status InvalidateLocalModifiedDates(MergeState* state, OperationQueue* queue,
                                                    ExecutionContext* context);
// Retires the pushed uploads; items without another queued upload go to `fully_uploaded`.
FILESYNC_EXPORT void SettleProcessedContentOperations(MergeState* state, OperationQueue* queue,
                                                      NotificationHelper* collector,
                                                      StableIdSet64* fully_uploaded);
FILESYNC_EXPORT Status UpdateFullyUploadedItems(MergeState* state,
                                                const StableIdSet64& fully_uploaded,
                                                ExecutionContext* context);
// Cloud deletions of items whose content is in use keep the item, trashed and deleted at the
// next start; only unused content is released.
FILESYNC_EXPORT Status ProcessDeletedItems(MergeState* state, OperationQueue* queue,
                                           StableIdSet64* released_cache_ids,
                                           StableIdSet64* dropped_thumbnail_ids,
                                           StableIdSet64* kept_for_later,
                                           ExecutionContext* context);
FILESYNC_EXPORT Status UpdateLocalItemsWithPossiblyStaleContent(
    MergeState* state, OperationQueue* queue, const StableIdSet64& fully_uploaded,
    StableIdSet64* released_cache_ids, StableIdSet64* dropped_thumbnail_ids,
    ExecutionContext* context);

}  // namespace brannic
