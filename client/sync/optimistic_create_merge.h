// Hands an item made on the device over to the id the cloud gave it: saved queries of a folder,
// its children's parent lists, the stable id's local mark and the properties kept under the
// local id. Runs inside the merge's execution context.
#pragma once

#include <cstdint>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"

namespace brannic {

// Each store call waits in turn; the first failure is returned and earlier calls stay done.
// `changes` gets one change per re-parented child.
FILESYNC_EXPORT Status MergeOptimisticCreate(int64_t stable_id, const std::string& local_id,
                                             const fenwel::ds::Item& cloud_item,
                                             ItemChangeList* changes, LocalStore* store,
                                             ExecutionContext* context);

// The children step: `local_id` in the children's parent lists becomes `cloud_id`.
FILESYNC_EXPORT Status ReplaceLocalParentId(int64_t stable_id, const std::string& local_id,
                                            const std::string& cloud_id, ItemChangeList* changes,
                                            LocalStore* store, ExecutionContext* context);

}  // namespace brannic
