// Runs a task's local-store changes in one store transaction from inside an execution context:
// begins it without blocking the engine's thread, commits or rolls back by the status of the
// work, and then runs what the work registered for after the commit or after the rollback.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/notification_helper.h"

namespace brannic {

// One per task run, never shared. Requires: every call on the engine's thread, from inside the
// execution context it is given.
class FILESYNC_EXPORT TransactionHelper {
 public:
  using Body = std::function<Status(ExecutionContext*)>;

  explicit TransactionHelper(LocalStore* store);
  // Drops a transaction still held (the store rolls it back) and runs no callback.
  ~TransactionHelper();
  TransactionHelper(const TransactionHelper&) = delete;
  TransactionHelper& operator=(const TransactionHelper&) = delete;

  bool HasTransaction() const { return transaction_ != nullptr; }

  // Opens a transaction whose changed items go to `collector`. Requires: no transaction held
  // (a second one is a fatal programming error). INTERRUPTED when the context is cancelled
  // before or while waiting; then nothing is held.
  Status BeginTransaction(NotificationHelper* collector, ExecutionContext* context);
  // SUCCESS commits, INTERRUPTED leaves the transaction held, any other status rolls back and
  // is returned (unless the rollback was interrupted). Without a transaction returns `status`.
  Status EndTransaction(Status status, ExecutionContext* context);
  // Begin, `body`, end; the body does not run when the begin fails.
  Status RunInTransaction(NotificationHelper* collector, ExecutionContext* context,
                          const Body& body);

  // Run in the order added, after the commit, or after a rollback or a failed commit.
  void AddCommitCallback(Closure callback) { commit_callbacks_.push_back(std::move(callback)); }
  void AddRollbackCallback(Closure callback) { rollback_callbacks_.push_back(std::move(callback)); }

 private:
  Status Commit(ExecutionContext* context);
  Status Rollback(ExecutionContext* context);

  LocalStore* store_;
  std::vector<Closure> commit_callbacks_;
  std::vector<Closure> rollback_callbacks_;
  std::unique_ptr<LocalStore::Transaction> transaction_;
};

}  // namespace brannic
