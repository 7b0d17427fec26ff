// The merge's last steps: team-space changes (their rights handed down, roots saved, deleted or
// reset, change ids and cache types recorded), then every other change, in batches for items
// without queued work and through the merge flow for the rest. Run inside the merge's second
// transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/sync/merge_task.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"

namespace brannic {

// Stable id to the item to write, or to nothing for a deletion.
using LocalItemMap = std::unordered_map<int64_t, std::unique_ptr<fenwel::ds::Item>>;

// The stable ids of every queued operation and of all their ancestors.
FILESYNC_EXPORT Status CollectQueuedStableIds(OperationQueue* queue, LocalStore* store,
                                              std::unordered_set<int64_t>* out,
                                              ExecutionContext* context);

FILESYNC_EXPORT Status ProcessTeamFenwels(MergeState* state, OperationQueue* queue,
                                          ExecutionContext* context);

// Empties `state->changes`, preserving fetch order between batches and merged changes.
FILESYNC_EXPORT Status ProcessCloudChanges(MergeState* state, OperationQueue* queue,
                                           NotificationHelper* collector,
                                           ExecutionContext* context);

// Writes and deletes one batch; team-space roots in it are left to ProcessTeamFenwels.
FILESYNC_EXPORT Status ProcessLocalItemMap(MergeState* state, LocalItemMap map,
                                           ExecutionContext* context);

}  // namespace brannic
