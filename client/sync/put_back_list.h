// The operations a push selected, or a merge was to settle, that must go again: queued as QUEUED
// again in one place, and kept by the engine when that transaction fails, so the next push puts
// them back rather than leave them PROCESSING, holding the head of the queue, until a restart. A
// copy whose answer the failed step had applied goes back with the file the cloud made.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ActivityReporter;
class ExecutionContext;
class LocalStore;
class OperationQueue;

// Operation ids to put back, each with the file its copy made in the cloud (empty: none known).
using PutBackOperations = std::map<int64_t, std::string>;

class FILESYNC_EXPORT PutBackList {
 public:
  // Operations whose put-back failed; the next push tries again.
  void Add(const PutBackOperations& operations);
  PutBackOperations Pending() const;
  void Remove(const PutBackOperations& operations);

 private:
  mutable std::mutex mutex_;
  PutBackOperations operations_;  // guarded by mutex_
};

// Marks each of `operations` that is still PROCESSING in `queue` as QUEUED again; a copy keeps the
// file it made (recorded in `store` against the copy), so it is settled with that file rather than
// sent again, and a copy without one is marked as of unknown outcome. Requires: a transaction open
// on `context`.
FILESYNC_EXPORT Status PutBackInQueue(const PutBackOperations& operations, OperationQueue* queue,
                                      LocalStore* store, ExecutionContext* context);

// Marks every operation still PROCESSING in `queue` as QUEUED again, as a start-up does: the
// process before it may have ended mid-push, so a copy without a known file is of unknown outcome.
FILESYNC_EXPORT Status PutBackAllInQueue(OperationQueue* queue);

// Puts `operations` back in a transaction of their own; when that fails, `list` (may be null)
// keeps them for the next push. Requires: no transaction open on `context`.
FILESYNC_EXPORT void PutBack(const PutBackOperations& operations, LocalStore* store,
                             ActivityReporter* reporter, PutBackList* list,
                             ExecutionContext* context);

}  // namespace brannic
