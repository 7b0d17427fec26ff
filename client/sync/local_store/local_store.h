// The sync engine's door to the local store: one transaction at a time, later requests queued in
// arrival order, changes collected per transaction and delivered only after its commit, and the
// caches that a failed transaction must not leave stale. Used on the engine's thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/store_delegates.h"
#include "client/sync/notification_helper.h"
#include "client/sync/operation_queue/operation_queue.h"

namespace brannic {

using FolderParentMap = std::unordered_map<int64_t, std::vector<int64_t>>;

class FILESYNC_EXPORT LocalStore {
 public:
  class FILESYNC_EXPORT Transaction {
   public:
    Transaction(LocalStore* store, int64_t transaction_id)
        : store_(store), transaction_id_(transaction_id) {}
    // An un-ended handle outside shutdown is rolled back through the facade, so the queue goes on.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Block the calling context until the store answers.
    Status Commit(ExecutionContext* context);
    Status Rollback(ExecutionContext* context);
    int64_t transaction_id() const { return transaction_id_; }
    bool ended() const { return ended_; }

   private:
    LocalStore* store_;
    bool ended_ = false;
    int64_t transaction_id_;
  };
  using TransactionCallback = std::function<void(Status, std::unique_ptr<Transaction>)>;

  LocalStore(PlatformDelegate* platform_delegate, TaskRunner* task_runner,
             std::shared_ptr<LocalStoreInterface> store, TraceRecorder* tracer,
             MetricsDelegate* metrics_delegate);
  ~LocalStore();

  void Initialize(const options::InitializeOptions& options,
                  std::function<void(const fenwel::ds::Item&, bool)> item_listener);
  void BeginTransaction(NotificationHelper* helper, TransactionCallback callback);

  // Engine shutdown: later un-ended handles are dropped; queued requests die uncalled.
  void SetShuttingDown() {
    shutting_down_ = true;
    pending_transactions_.clear();
  }
  bool transaction_running() const { return transaction_running_; }
  size_t pending_transaction_count() const { return pending_transactions_.size(); }
  NotificationHelper* notification_helper() const { return notification_helper_; }
  const options::InitializeOptions& options() const { return options_; }

  // The caches that a failed transaction discards.
  void KeepReleasedOperationQueue(std::unique_ptr<OperationQueue> queue) {
    released_operation_queue_ = std::move(queue);
  }
  bool has_released_operation_queue() const { return released_operation_queue_ != nullptr; }
  void SetFolderParentMapForCache(std::shared_ptr<FolderParentMap> map) {
    folder_parent_map_ = std::move(map);
  }
  bool has_folder_parent_map() const { return folder_parent_map_ != nullptr; }

 private:
  // Reports a failed internal expectation to the metrics delegate, then logs it.
  void ReportCheck(const char* function, int line, const char* text);
  void DiscardCaches();
  void OnTransactionEnded();
  Status CommitTransaction(ExecutionContext* context, int64_t transaction_id);
  Status RollbackTransaction(ExecutionContext* context, int64_t transaction_id);
  void AbandonTransaction(int64_t transaction_id);
  void StartTransaction(NotificationHelper* helper, TransactionCallback callback);

  PlatformDelegate* platform_delegate_;
  TaskRunner* task_runner_;
  std::shared_ptr<LocalStoreInterface> store_;
  options::InitializeOptions options_;
  NotificationHelper* notification_helper_ = nullptr;
  int64_t largest_operation_id_ = 0;
  bool indexes_present_ = true;
  std::unique_ptr<OperationQueue> released_operation_queue_;
  std::shared_ptr<FolderParentMap> folder_parent_map_;
  std::function<void(const fenwel::ds::Item&, bool)> item_listener_;
  TraceRecorder* tracer_;
  bool shutting_down_ = false;
  std::deque<std::pair<NotificationHelper*, TransactionCallback>> pending_transactions_;
  bool transaction_running_ = false;
  MetricsDelegate* metrics_delegate_;
  // Lets tasks and store answers that outlive the facade find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
