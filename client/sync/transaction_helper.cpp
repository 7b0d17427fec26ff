/*
 * Keeps one transaction handle and two callback lists in step from begin to end. CallAndWait turns
 * the store's answer into a return value, and the handle is kept only on SUCCESS. EndTransaction
 * then picks Commit or Rollback, which empty both lists and release the handle before running one
 * list. If either is interrupted, handle and lists stay as they were for a later EndTransaction.
 */
#include "client/sync/transaction_helper.h"

#include <cstdlib>
#include <utility>

#include "client/base/logging.h"
#include "client/sync/call_and_wait.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/transaction_helper";

void RunAll(std::vector<Closure> callbacks) {
  for (Closure& callback : callbacks) {
    if (callback) callback();
  }
}

}  // namespace

TransactionHelper::TransactionHelper(LocalStore* store) : store_(store) {}

TransactionHelper::~TransactionHelper() = default;

Status TransactionHelper::BeginTransaction(NotificationHelper* collector,
                                           ExecutionContext* context) {
  if (transaction_) {
    BRANNIC_LOG(ERROR, "A transaction is already held");
    std::abort();
  }
  // A late answer's handle is dropped with it, which makes the store roll it back.
  std::unique_ptr<LocalStore::Transaction> transaction;
  Status status = CallAndWait(
      context, [&](auto done) { store_->BeginTransaction(collector, std::move(done)); },
      &transaction);
  if (status == SUCCESS) transaction_ = std::move(transaction);
  return status;
}

Status TransactionHelper::EndTransaction(Status status, ExecutionContext* context) {
  if (status == INTERRUPTED || !transaction_) return status;
  if (status == SUCCESS) return Commit(context);
  Status rolled_back = Rollback(context);
  // The status of the work wins over a failed rollback: PERMISSION_DENIED stays PERMISSION_DENIED
  // even if the rollback returns DATABASE_ERROR. Only INTERRUPTED replaces it, because the
  // transaction is then still held.
  return rolled_back == INTERRUPTED ? INTERRUPTED : status;
}

Status TransactionHelper::RunInTransaction(NotificationHelper* collector, ExecutionContext* context,
                                           const Body& body) {
  Status begun = BeginTransaction(collector, context);
  if (begun != SUCCESS) return begun;
  return EndTransaction(body(context), context);
}

Status TransactionHelper::Commit(ExecutionContext* context) {
  Status status = transaction_->Commit(context);
  if (status == INTERRUPTED) return status;
  // Both lists leave the members before any callback runs, so a callback that registers new ones
  // adds them for the next transaction, not to the list being walked.
  std::vector<Closure> commits = std::move(commit_callbacks_);
  std::vector<Closure> rollbacks = std::move(rollback_callbacks_);
  commit_callbacks_.clear();
  rollback_callbacks_.clear();
  // The handle goes first, so a callback that opens the next transaction finds none held.
  transaction_.reset();
  RunAll(status == SUCCESS ? std::move(commits) : std::move(rollbacks));
  return status;
}

Status TransactionHelper::Rollback(ExecutionContext* context) {
  Status status = transaction_->Rollback(context);
  if (status == INTERRUPTED) return status;
  // Dropped without running, so they cannot fire at the commit of a later transaction on this
  // helper.
  commit_callbacks_.clear();
  std::vector<Closure> rollbacks = std::move(rollback_callbacks_);
  rollback_callbacks_.clear();
  transaction_.reset();
  RunAll(std::move(rollbacks));
  return status;
}

}  // namespace brannic
