// Helpers for queued operations: their type, the check the queue applies to each, the request a
// queued operation becomes on its way to the cloud, and the cloud ids added to and stripped from
// operations (inside the queue items are named by stable ids only).
#pragma once

#include <cstdint>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/operation_queue/operation_queue.h"

namespace brannic {

class ExecutionContext;
class LocalStore;

// An operation that cannot become a request.
constexpr Status kOperationValidationFailed = static_cast<Status>(39);
// A stable id without a known item id.
constexpr Status kUnknownStableId = static_cast<Status>(64);

enum OpType {
  METADATA_CREATE_OR_COPY = 0,
  METADATA_DELETE = 1,
  METADATA_UPDATE = 2,
  CONTENT_UPDATE = 3,
};

FILESYNC_EXPORT OpType GetOperationType(const Operation& operation);
// SUCCESS with the request filled in, or 39 (logged) with `request` untouched.
FILESYNC_EXPORT Status ValidateOperation(const Operation& operation, MutateItemRequest* request);
// False (logged) at the first broken rule: id, unique and ordered links, equal etag and version.
FILESYNC_EXPORT bool CheckOperationConsistency(const Operation& operation);
// The item's stable id, its parents' and its team space's when positive.
FILESYNC_EXPORT void CollectStableIds(const fenwel::ds::Item& item, std::vector<int64_t>* out);
FILESYNC_EXPORT void ClearCloudIdsFromItem(fenwel::ds::Item* item);
FILESYNC_EXPORT void ClearCloudIdsFromOperation(Operation* operation);
// The final state of the item's last earlier metadata operation, else `fallback`.
FILESYNC_EXPORT void GetItemStateBeforeOperation(const Operation& operation,
                                                 const fenwel::ds::Item& fallback,
                                                 const OperationQueue& queue,
                                                 fenwel::ds::Item* out);

}  // namespace brannic
