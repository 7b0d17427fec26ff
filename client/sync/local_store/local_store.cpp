/*
 * Runs store transactions one after another for the engine: a request starts at once or waits in a
 * queue, its handle blocks the calling context until the store has answered the commit or
 * rollback, and the end of one transaction lets the next begin. A successful commit runs the
 * deferred tellings and then delivers the collected changes; a failed one drops the cached state
 * instead. Store answers and posted tasks that touch the facade hold a shared alive flag, which
 * the destructor clears, and look at it first.
 */
#include "client/sync/local_store/local_store.h"

#include "client/base/logging.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/sync/local_store/local_store_internal.h"

namespace brannic {

namespace local_store_internal {

void ReportCheck(MetricsDelegate* metrics, const char* function, int line, const char* text) {
  const Location where(function, kLogPath, line);
  if (metrics) metrics->ReportAssertionFailure(where);
  if (where.threshold <= ERROR) LogPrintf(ERROR, &where, "%s", text);
}

}  // namespace local_store_internal

namespace {

using local_store_internal::kLogPath;

// Runs one store call that answers a status, as a blocking call of `context`.
Status RunBlocking(ExecutionContext* context, const std::function<void(StatusCallback)>& start) {
  // A context cancelled beforehand never reaches the store. INTERRUPTED after the wait is
  // different: the call was started, and its outcome is unknown to the caller.
  if (context->cancelled()) return INTERRUPTED;
  // Shared with the answer, which may come after a cancelled wait has returned.
  struct Wait {
    Status status = INTERRUPTED;
    ExecutionContextToken token;
    bool waiting = true;
  };
  auto wait = std::make_shared<Wait>();
  start([wait, context](Status status) {
    // The context may be gone once the wait has ended, so a late answer reads nothing but the
    // shared Wait and leaves.
    if (!wait->waiting) return;
    wait->status = status;
    context->Resume(&wait->token);
  });
  context->Yield(&wait->token);
  wait->waiting = false;
  return wait->status;
}

}  // namespace

LocalStore::Transaction::~Transaction() {
  if (ended_) return;
  if (store_->shutting_down_) {
    // Its collector goes with the dropped task; answers still on their way must not reach it.
    store_->notification_helper_ = nullptr;
    return;
  }
  store_->ReportCheck("~Transaction", __LINE__, "Assertion failed: (ended_)");
  store_->AbandonTransaction(transaction_id_);
}

Status LocalStore::Transaction::Commit(ExecutionContext* context) {
  // Set before the blocking call, so that the destructor does not ask for a second end, even when
  // the wait is interrupted.
  ended_ = true;
  return store_->CommitTransaction(context, transaction_id_);
}

Status LocalStore::Transaction::Rollback(ExecutionContext* context) {
  ended_ = true;
  return store_->RollbackTransaction(context, transaction_id_);
}

LocalStore::LocalStore(PlatformDelegate* platform_delegate, std::shared_ptr<TaskRunner> task_runner,
                       std::shared_ptr<LocalStoreInterface> store, TraceRecorder* tracer,
                       MetricsDelegate* metrics_delegate)
    : platform_delegate_(platform_delegate),
      task_runner_(std::move(task_runner)),
      store_(std::move(store)),
      tracer_(tracer),
      metrics_delegate_(metrics_delegate),
      async_store_(dynamic_cast<AsyncLocalStore*>(store_.get())) {}

LocalStore::~LocalStore() { *alive_ = false; }

void LocalStore::Initialize(const options::InitializeOptions& options,
                            std::function<void(const fenwel::ds::Item&, bool)> item_listener) {
  if (metrics_delegate_) metrics_delegate_->Attach(Location("Initialize", kLogPath, __LINE__));
  options_ = options;
  item_listener_ = std::move(item_listener);
}

void LocalStore::ReportCheck(const char* function, int line, const char* text) {
  local_store_internal::ReportCheck(metrics_delegate_, function, line, text);
}

void LocalStore::Schedule(const char* name, int line, std::function<void()> closure) {
  store_->ScheduleWork(Location(name, kLogPath, line), std::move(closure));
}

void LocalStore::ClearQueryCache() {
  // Null when the store is of another kind; the call then does nothing.
  if (async_store_) async_store_->ClearQueryCache();
}

void LocalStore::DropIndexes(StatusCallback callback) {
  std::shared_ptr<bool> alive = alive_;
  store_->DropIndexes([this, alive, callback](Status status) {
    if (!*alive) return;
    // The flag follows the store's answer, not the request: after a failed drop the indexes still
    // count as present, and StartPersistItems passes that on to the choice of loading all titles
    // at once.
    if (status == SUCCESS) indexes_present_ = false;
    callback(status);
  });
}

void LocalStore::CreateIndexes(StatusCallback callback) {
  std::shared_ptr<bool> alive = alive_;
  store_->CreateIndexes([this, alive, callback](Status status) {
    if (!*alive) return;
    if (status == SUCCESS) indexes_present_ = true;
    callback(status);
  });
}

void LocalStore::TellOnceCommitted(std::vector<std::function<void()>> tellings) {
  // Past shutdown whoever was to hear may be gone; what was not committed is made again, and told,
  // by the next start.
  if (shutting_down_) return;
  // A write made while a transaction is open is that transaction's, on the store's one connection.
  if (!transaction_running_) {
    for (const std::function<void()>& tell : tellings) tell();
    return;
  }
  for (std::function<void()>& tell : tellings) pending_tellings_.push_back(std::move(tell));
}

void LocalStore::DiscardCaches() {
  pending_tellings_.clear();
  released_operation_queue_.reset();
  folder_parent_map_.reset();
}

void LocalStore::BeginTransaction(NotificationHelper* helper, TransactionCallback callback) {
  if (transaction_running_) {
    pending_transactions_.emplace_back(helper, std::move(callback));
    return;
  }
  StartTransaction(helper, std::move(callback));
}

void LocalStore::StartTransaction(NotificationHelper* helper, TransactionCallback callback) {
  transaction_running_ = true;
  std::shared_ptr<bool> alive = alive_;
  store_->BeginTransaction([this, alive, helper, callback](Status status, int64_t id) {
    if (!*alive) return;
    if (status == SUCCESS) {
      // Set before the callback, so that writes made from inside it already find the helper that
      // collects their changes.
      notification_helper_ = helper;
      callback(SUCCESS, std::make_unique<Transaction>(this, id));
      return;
    }
    // No handle exists that could end a transaction which failed to begin, so the queue has to be
    // moved on from here.
    DiscardCaches();
    callback(status, nullptr);
    OnTransactionEnded();
  });
}

void LocalStore::OnTransactionEnded() {
  if (pending_transactions_.empty()) {
    transaction_running_ = false;
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  // transaction_running_ stays true until the posted task runs, so a new request cannot overtake
  // those waiting. With B queued when A ends, a request C made before the task runs goes behind B;
  // the task then clears the flag and starts B.
  task_runner_->PostTask(Location("OnTransactionEnded", kLogPath, __LINE__), [this, alive]() {
    if (!*alive) return;
    transaction_running_ = false;
    // SetShuttingDown may have emptied the queue since the task was posted.
    if (pending_transactions_.empty()) return;
    auto next = std::move(pending_transactions_.front());
    pending_transactions_.pop_front();
    BeginTransaction(next.first, std::move(next.second));
  });
}

Status LocalStore::CommitTransaction(ExecutionContext* context, int64_t transaction_id) {
  std::shared_ptr<LocalStoreInterface> store = store_;
  Status status = RunBlocking(context, [store, transaction_id](StatusCallback done) {
    store->CommitTransaction(transaction_id, std::move(done));
  });
  // Whatever became of it, the tellings are this transaction's alone: never the next one's.
  std::vector<std::function<void()>> tellings = std::exchange(pending_tellings_, {});
  if (status == INTERRUPTED) return status;
  if (status == SUCCESS) {
    for (const std::function<void()>& tell : tellings) tell();
    // Observers hear of the changes after the commit and before Commit returns.
    ExecutionContextToken token;
    NotificationHelper* helper = notification_helper_;
    // The resume follows Deliver, which puts the observers ahead of the caller's next step.
    // Without a helper nothing is delivered, but the context must still be resumed.
    context->Yield(&token, [helper, context, &token]() {
      if (helper) helper->Deliver();
      context->Resume(&token);
    });
  } else {
    DiscardCaches();
  }
  notification_helper_ = nullptr;
  OnTransactionEnded();
  return status;
}

Status LocalStore::RollbackTransaction(ExecutionContext* context, int64_t transaction_id) {
  std::shared_ptr<LocalStoreInterface> store = store_;
  Status status = RunBlocking(context, [store, transaction_id](StatusCallback done) {
    store->RollbackTransaction(transaction_id, std::move(done));
  });
  if (status == INTERRUPTED) return status;
  DiscardCaches();
  notification_helper_ = nullptr;
  OnTransactionEnded();
  return status;
}

void LocalStore::AbandonTransaction(int64_t transaction_id) {
  BRANNIC_LOG(ERROR, "Transaction %lld destroyed without Commit or Rollback; rolling back.",
              static_cast<long long>(transaction_id));
  std::shared_ptr<bool> alive = alive_;
  // Cleared at once, so that changes made from now on are not collected for an abandoned
  // transaction. transaction_running_ stays true until the store answers, which keeps waiting
  // requests back until the rollback is over.
  notification_helper_ = nullptr;
  store_->RollbackTransaction(transaction_id, [this, alive](Status) {
    if (!*alive) return;
    DiscardCaches();
    OnTransactionEnded();
  });
}

}  // namespace brannic
