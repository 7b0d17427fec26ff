// The operations a push selected, or a merge was to settle, that must go again: queued as QUEUED
// again in one place, and kept by the engine when that transaction fails, so the next push puts
// them back rather than leave them PROCESSING, holding the head of the queue, until a restart.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/status.pb.h"

namespace brannic {

class ActivityReporter;
class ExecutionContext;
class LocalStore;
class OperationQueue;

class FILESYNC_EXPORT PutBackList {
 public:
  // Operations whose put-back failed; the next push tries again.
  void Add(const std::vector<int64_t>& ids);
  std::vector<int64_t> Pending() const;
  void Remove(const std::vector<int64_t>& ids);

 private:
  mutable std::mutex mutex_;
  std::set<int64_t> ids_;  // guarded by mutex_
};

// Marks each of `ids` that is still PROCESSING in `queue` as QUEUED again.
FILESYNC_EXPORT Status PutBackInQueue(const std::vector<int64_t>& ids, OperationQueue* queue);

// Puts `ids` back in a transaction of their own; when that fails, `list` (may be null) keeps them
// for the next push. Requires: no transaction open on `context`.
FILESYNC_EXPORT void PutBack(const std::vector<int64_t>& ids, LocalStore* store,
                             ActivityReporter* reporter, PutBackList* list,
                             ExecutionContext* context);

}  // namespace brannic
