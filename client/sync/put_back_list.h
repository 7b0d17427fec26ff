// The operations a push selected, or a merge was to settle, that must go again: queued as QUEUED
// again in one place, and kept by the engine when that transaction fails, so the next push puts
// them back rather than leave them PROCESSING, holding the head of the queue, until a restart. A
// copy whose answer the failed step had applied goes back with the file the cloud made. Each one
// put back counts the try it was cut off in, as a retryable answer would: a process killed in
// every try still ends at the bound, with the user told.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "client/FileSyncExport.h"
#include "client/proto/backoff_options.pb.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ActivityReporter;
class Clock;
class ExecutionContext;
class LocalStore;
class OperationQueue;

// Operation ids to put back, each with the file its copy made in the cloud (empty: none known).
using PutBackOperations = std::map<int64_t, std::string>;

// What a put-back counts the cut try with: the retry back-off, the wall clock, and the event log
// of the queue it takes (may be null), which hears of an operation given up.
struct PutBackRetries {
  options::ExponentialBackoffOptions backoff;
  Clock* clock = nullptr;
  ActivityReporter* reporter = nullptr;
};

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

// Marks each of `operations` that is still PROCESSING in `queue` as QUEUED again, a try counted
// (FAILED at the bound); a copy keeps the file it made (recorded in `store` against the copy), so
// it is settled with that file rather than sent again, and a create or a copy without one is
// marked as of unknown outcome. Requires: a transaction open on `context`.
FILESYNC_EXPORT Status PutBackInQueue(const PutBackOperations& operations,
                                      const PutBackRetries& retries, OperationQueue* queue,
                                      LocalStore* store, ExecutionContext* context);

// The same for every operation still PROCESSING in `queue`, as a start-up does: the process
// before it may have ended mid-push, so a create or a copy without a known file is of unknown
// outcome.
FILESYNC_EXPORT Status PutBackAllInQueue(const PutBackRetries& retries, OperationQueue* queue);

// Puts `operations` back in a transaction of their own; when that fails, `list` (may be null)
// keeps them for the next push. Requires: no transaction open on `context`.
FILESYNC_EXPORT void PutBack(const PutBackOperations& operations, const PutBackRetries& retries,
                             LocalStore* store, PutBackList* list, ExecutionContext* context);

}  // namespace brannic
