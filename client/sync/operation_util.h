// Helpers for queued operations: their type, the check the queue applies to each, the request a
// queued operation becomes on its way to the cloud, and the cloud ids added to and stripped from
// operations (inside the queue items are named by stable ids only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/common/store_delegates.h"
#include "client/proto/item.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/content_cache.h"
#include "client/sync/operation_queue/operation_queue.h"
#include "client/sync/transaction_helper.h"
#include "syncbase/clock.h"

namespace brannic {

class ExecutionContext;
class LocalStore;

// An operation that cannot become a request.
constexpr Status kOperationValidationFailed = static_cast<Status>(39);
// A stable id without a known item id.
constexpr Status kUnknownStableId = static_cast<Status>(64);
// An upload's cached content could not be opened, and trying again will not help.
constexpr Status kContentUnavailable = static_cast<Status>(33);
// The mutation conflicts with the item's queued operations.
constexpr Status kConflictsWithQueuedOperations = static_cast<Status>(40);
// The operation cannot be sent: it names an item or a parent that exists only on the device.
constexpr Status kNotPushable = static_cast<Status>(41);
// The request cannot be applied to the item.
constexpr Status kRequestNotApplicable = static_cast<Status>(45);
// A request type the pessimistic path does not know; nothing was sent.
constexpr Status kUnknownRequestType = static_cast<Status>(49);
// The cloud answered SUCCESS but no item change could be built from the answer.
constexpr Status kNoChangeFromResponse = static_cast<Status>(50);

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
// A metadata update whose final item is its initial one, not marking the item viewed: nothing
// is left for the cloud to do.
FILESYNC_EXPORT bool IsUpdateWithoutChange(const Operation& operation);
// Fills in the cloud ids of the operation's items, parents, team space and copy source from the
// store, waiting in `context`. 64 (each miss logged, the operation unchanged) when a stable id
// has no item id; INTERRUPTED when cancelled; otherwise the lookup's status.
FILESYNC_EXPORT Status MergeItemIdsIntoOperation(LocalStore* store, Operation* operation,
                                                 ExecutionContext* context);
// The item's stable id, its parents' and its team space's when positive.
FILESYNC_EXPORT void CollectStableIds(const fenwel::ds::Item& item, std::vector<int64_t>* out);
FILESYNC_EXPORT void ClearCloudIdsFromItem(fenwel::ds::Item* item);
FILESYNC_EXPORT void ClearCloudIdsFromOperation(Operation* operation);
// Whether the cloud file `file` can be the one the copy `copy` made: of its title, type and
// parents, not trashed, and where the file tells, of its source's bytes and newer than its
// queueing (another device's file of the same name is not taken for it).
FILESYNC_EXPORT bool CanBeFileOfCopy(const Operation& copy, const fenwel::ds::Item& file);
// Gives `to` the title, trash state and parents (by stable id) of `from`: what a create can
// gain between its first send and a resend.
FILESYNC_EXPORT void CopyTitleTrashAndParents(const fenwel::ds::Item& from, fenwel::ds::Item* to);
// The final state of the item's last earlier metadata operation, else `fallback`.
FILESYNC_EXPORT void GetItemStateBeforeOperation(const Operation& operation,
                                                 const fenwel::ds::Item& fallback,
                                                 const OperationQueue& queue,
                                                 fenwel::ds::Item* out);

// Queues a local change: appends it, merges it into the item's waiting operation, or, for a
// trash of an item whose create has not left the device and is younger than
// `recent_create_window_ms`, drops the item's operations (`item_dropped` set). With
// `collapse_moves` false a move merges only into the operation the queue made it wait for last.
// Content dirty counts rise at once and fall only once the transaction's outcome is known.
FILESYNC_EXPORT Status AddLocalOperation(int64_t recent_create_window_ms, bool collapse_moves,
                                         Operation* delta, OperationQueue* queue,
                                         ContentCache* content_cache,
                                         TransactionHelper* transaction_helper,
                                         MetricsDelegate* metrics, bool* item_dropped,
                                         Clock* clock = Clock::System());
// Erases the operation; a content upload's dirty count falls after the commit.
FILESYNC_EXPORT OperationQueue::Position EraseOperationAndReleaseContent(
    OperationQueue::Position position, OperationQueue* queue, ContentCache* content_cache,
    TransactionHelper* transaction_helper);
FILESYNC_EXPORT bool HasQueuedContentUploadForEntry(const OperationQueue& queue, int64_t stable_id,
                                                    int64_t entry_id);
// A create made from another item: it names a source.
FILESYNC_EXPORT bool IsCopy(const Operation& operation);
// A create or copy the cloud may have carried out already: its request went out unanswered, or
// the file its copy made is known.
FILESYNC_EXPORT bool IsCreateTheCloudMayHaveMade(const Operation& operation);
// Fills `delta` when a send of `operation` may have been carried out with its answer lost: every
// operation is marked so, but a copy whose file is known. No later change folds into one marked.
// `answered` is what came back instead of a success: a refusal (the etag another device moved
// on, a credential or a quota refused) says the cloud made nothing, and marks nothing.
FILESYNC_EXPORT void MarkOutcomeUnknown(const Operation& operation, Status answered,
                                        Operation* delta);
// Bytes of the item the cloud does not hold yet: a queued upload, or a write still open.
FILESYNC_EXPORT bool HasUnsentBytes(const fenwel::ds::Item& item, const OperationQueue& queue);
// Whether the cache holds `entry` whole as revision `revision_id`.
FILESYNC_EXPORT bool HoldsRevision(const LocalContentEntry& entry, const std::string& revision_id,
                                   ContentCache* cache);
// A folder operation that a queued operation of one of its children waits for.
FILESYNC_EXPORT bool IsFolderParentOfSuccessor(const Operation& operation, OperationQueue* queue);

}  // namespace brannic
