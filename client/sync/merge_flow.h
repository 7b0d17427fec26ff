// Brings one cloud change into the local store on top of the operations still queued for its
// item: the queued edits are rebased onto the cloud state and the store gets the cloud state with
// them applied. Every item written is reported to the running transaction's collector.
#pragma once

#include <memory>
#include <string>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/proto/change_listing.pb.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"

namespace brannic {

class MetricsDelegate;

// Keyed by an id other than the one its item carries: an item made on the device, still known
// under its local id.
FILESYNC_EXPORT bool IsOptimisticCreateChange(const fenwel::ds::ItemChange& change);

// Deletes, merges or writes the change's item. Failures of the store or of a rebase are
// returned (the caller rolls the transaction back); a deletion of an unknown or already deleted
// item, and a new state of an already deleted one, succeed without writing.
FILESYNC_EXPORT Status RunMergeFlow(std::unique_ptr<fenwel::ds::ItemChange> change,
                                    OperationQueue* queue, NotificationHelper* collector,
                                    LocalStore* store, MetricsDelegate* metrics,
                                    ExecutionContext* context);

// Rebases the item's queued operations onto `cloud_item` and fills `merged` with what the store
// must hold; `merged` stays empty when a queued deletion means nothing is to be written.
// `cloud_item`'s local properties move into `merged`.
FILESYNC_EXPORT Status MergeCloudItem(fenwel::ds::Item cloud_item, OperationQueue* queue,
                                      LocalStore* store, fenwel::ds::Item* merged,
                                      MetricsDelegate* metrics, ExecutionContext* context);

// Persists `merged` and, unless it is a tombstone, reports it to `collector` under `id`.
FILESYNC_EXPORT Status RecordMergedItem(fenwel::ds::Item* merged, const std::string& id,
                                        LocalStore* store, NotificationHelper* collector,
                                        ExecutionContext* context);

}  // namespace brannic
