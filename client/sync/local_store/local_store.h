// The sync engine's door to the local store: one transaction at a time, later requests queued in
// arrival order, changes collected per transaction and delivered only after its commit, and the
// caches that a failed transaction must not leave stale. Used on the engine's thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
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
#include "client/sync/pinning_util/pinning_util.h"

namespace brannic {

class AsyncLocalStore;
class TraceRecorder;

// How PersistItems treats local titles, folder parents and change records.
struct PersistItemsOptions {
  bool generate_local_titles = false;
  bool skip_local_title_conflict_check = false;
  bool skip_folder_parent_map_update = false;
  bool notify_changes = false;
};
static_assert(sizeof(PersistItemsOptions) == 4, "four bytes, byte 0 first");

// What one deletion removed; empty when it did not succeed.
struct DeletedItemRecord {
  std::string id;
  int64_t stable_id = 0;
  bool team_fenwel_root = false;
};

// The status that names none: what a batch reports when it stopped on a broken expectation.
constexpr Status kNoStatus = static_cast<Status>(53);

using OwnedItem = std::unique_ptr<fenwel::ds::Item>;
using StatusList = std::vector<Status>;
using NeighbourFunction = std::function<Status(int64_t, std::vector<int64_t>*)>;
using WalkMemo = std::unordered_map<int64_t, std::vector<int64_t>>;

// Depth-first walk from `start` over `neighbours`, calling `visitor` once per edge followed;
// CYCLE_DETECTED when an edge leads back to `start`.
FILESYNC_EXPORT Status WalkGraph(int64_t start, const NeighbourFunction& neighbours,
                                 const std::function<void(int64_t)>& visitor, WalkMemo* memo);
// Every item below `item`, read from `store`; unreadable ones are logged and skipped.
FILESYNC_EXPORT Status
ForEachDescendantItem(LocalStoreInterface* store, const fenwel::ds::Item& item,
                      const std::function<void(const fenwel::ds::Item&)>& callback);
// Chooses the parent under which an item whose parents changed is synced.
FILESYNC_EXPORT void UpdatePrimarySyncParent(LocalStoreInterface* store, fenwel::ds::Item* item);

template <typename T>
struct NoDeduce {
  using type = T;
};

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
  using ItemCallback = std::function<void(Status, OwnedItem)>;
  using ItemsCallback = std::function<void(Status, OwnedItemList)>;
  using PersistItemsCallback = std::function<void(Status, StatusList, OwnedItemList)>;
  using ItemsByStableIdCallback = std::function<void(StatusList, OwnedItemList)>;
  using FolderParentMapCallback = std::function<void(Status, std::shared_ptr<FolderParentMap>)>;
  using AncestorSetCallback = std::function<void(Status, StableIdSet, StableIdSet)>;
  using DeleteItemsCallback =
      std::function<void(Status, StatusList, std::vector<DeletedItemRecord>)>;
  using LoadOperationQueueCallback =
      std::function<void(Status, OperationList, std::unique_ptr<OperationQueue>)>;

  LocalStore(PlatformDelegate* platform_delegate, std::shared_ptr<TaskRunner> task_runner,
             std::shared_ptr<LocalStoreInterface> store, TraceRecorder* tracer,
             MetricsDelegate* metrics_delegate);
  ~LocalStore();

  void Initialize(const options::InitializeOptions& options,
                  std::function<void(const fenwel::ds::Item&, bool)> item_listener);
  void BeginTransaction(NotificationHelper* helper, TransactionCallback callback);

  // Items: writes decide per item whether the incoming one replaces, keeps or restores.
  void PersistItems(OwnedItemList items, PersistItemsOptions options, bool team_fenwel_list,
                    PersistItemsCallback callback);
  // The same for a caller that needs only the overall status: the written items move into
  // their change records instead of being copied for them.
  void PersistItemsForStatus(OwnedItemList items, PersistItemsOptions options,
                             bool team_fenwel_list, StatusCallback callback);
  void PersistItem(const fenwel::ds::Item& item, PersistItemsOptions options, bool team_fenwel_list,
                   ItemCallback callback);
  void GetItem(const std::string& item_id, ItemCallback callback);
  void GetItemByStableId(int64_t stable_id, ItemCallback callback);
  void GetItemsByStableId(const StableIdSet& stable_ids, ItemsByStableIdCallback callback);
  void GetChildren(int64_t parent_stable_id, ItemsCallback callback);
  void GetItemsWithLocalProperty(const std::string& key, ItemsCallback callback);
  void MergeLocalProperties(OwnedItemList items, ItemsCallback callback);

  // Folder hierarchy.
  void GetFolderParentMap(FolderParentMapCallback callback);
  void GetAncestorSet(const StableIdSet& stable_ids, AncestorSetCallback callback);

  // Deletion, team spaces and the operation queue.
  void DeleteItems(std::vector<MutateItemRequest> requests, bool notify,
                   DeleteItemsCallback callback);
  void DeleteItem(const MutateItemRequest& request, bool notify, StatusCallback callback);
  void GetAllTeamFenwels(ItemsCallback callback);
  void ResetTeamFenwels(const TeamFenwelIdSet& team_fenwel_ids, bool report_removed_items,
                        const StableIdSet& keep, StatusCallback callback);
  void ResetCache(const StableIdSet& keep, StatusCallback callback);
  void LoadOperationQueue(LoadOperationQueueCallback callback);
  void ApplyOperationQueueMutations(std::vector<OperationQueueMutation> mutations,
                                    StatusCallback callback);

  // Forwarders to the store behind the facade: arguments moved into owned storage, the callback
  // passed through and answered where that store answers.
  void MergeStableIds(std::vector<std::string> item_ids,
                      std::function<void(Status, std::vector<int64_t>)> callback);
  void IncrementLocalCounter(int64_t amount, Int64Callback callback);
  // Marks a stable id as made on the device (or no longer).
  void MarkStableIdAsLocal(int64_t stable_id, bool local, StatusCallback callback);
  void StoreQuery(const fenwel::ds::ItemQueryRequest& query, bool complete, int32_t result_limit,
                  StatusCallback callback);
  void GetItemIds(std::vector<int64_t> stable_ids,
                  std::function<void(Status, std::unordered_map<int64_t, std::string>)> callback);
  void TakePrefetchedCloudIds(int32_t count,
                              std::function<void(Status, std::vector<std::string>)> callback);
  void PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids, StatusCallback callback);

  // An optimistic create's hand-over to its cloud id: saved queries naming the local id, and
  // the local properties kept under it.
  void UpdateIdsInQueries(const std::string& old_id, const std::string& new_id,
                          StatusCallback callback);
  void DeleteLocalItemProperties(const std::string& item_id, StatusCallback callback);

  // The root folder's cloud id, and the stable id a cloud id has (UNAVAILABLE_RESOURCE when none).
  void GetRootId(std::function<void(Status, std::string)> callback);
  void GetStableId(const std::string& item_id, std::function<void(Status, int64_t)> callback);
  // Records the cloud ids that stable ids now have.
  void PersistStableIdToItemIdMappings(std::unordered_map<int64_t, std::string> mappings,
                                       StatusCallback callback);

  // Numbers of content requests and downloads: incremented before use, 0 when the store is built.
  int64_t NextRequestNumber() { return ++request_counter_; }
  int64_t request_counter() const { return request_counter_; }

  // Index upkeep through the facade, so PersistItems knows whether lookups are cheap.
  void DropIndexes(StatusCallback callback);
  void CreateIndexes(StatusCallback callback);

  // Engine shutdown: later un-ended handles are dropped; queued requests die uncalled.
  void SetShuttingDown() {
    shutting_down_ = true;
    pending_transactions_.clear();
    pending_tellings_.clear();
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
  // Runs `tellings` once the writes made so far are committed: at once outside a transaction,
  // at its commit inside one, before its observers hear of the changed items. A transaction
  // that rolls back, fails to commit or is cut off drops them, as does shutdown.
  void TellOnceCommitted(std::vector<std::function<void()>> tellings);
  void SetFolderParentMapForCache(std::shared_ptr<FolderParentMap> map) {
    folder_parent_map_ = std::move(map);
  }
  bool has_folder_parent_map() const { return folder_parent_map_ != nullptr; }
  int64_t largest_operation_id() const { return largest_operation_id_; }
  void RaiseLargestOperationId() { ++largest_operation_id_; }
  bool indexes_present() const { return indexes_present_; }

 private:
  // Reports a failed internal expectation to the metrics delegate, then logs it.
  void ReportCheck(const char* function, int line, const char* text);
  void DiscardCaches();
  void OnTransactionEnded();
  Status CommitTransaction(ExecutionContext* context, int64_t transaction_id);
  Status RollbackTransaction(ExecutionContext* context, int64_t transaction_id);
  void AbandonTransaction(int64_t transaction_id);
  void StartTransaction(NotificationHelper* helper, TransactionCallback callback);

  // Wraps `callback` so that results given on any thread reach it in a task on the engine.
  template <typename... Results>
  std::function<void(Results...)> PostBack(
      const char* name, int line, typename NoDeduce<std::function<void(Results...)>>::type callback,
      bool repeating = false);
  // Runs `closure` on the store's worker thread.
  void Schedule(const char* name, int line, std::function<void()> closure);
  // `hand_back` false lets the change records take the items; the callback then gets nulls in
  // their places.
  void StartPersistItems(OwnedItemList items, PersistItemsOptions options, bool team_fenwel_list,
                         bool hand_back, PersistItemsCallback callback);
  void OnItemsPersisted(PersistItemsOptions options, bool hand_back, Status status,
                        StatusList statuses, OwnedItemList items,
                        const PersistItemsCallback& callback);
  void OnItemsDeleted(bool notify, const std::vector<size_t>& tombstones, StatusList statuses,
                      std::vector<DeletedItemRecord> records, const DeleteItemsCallback& callback);
  // A write is about to be posted: cached query results may go stale.
  void ClearQueryCache();

  PlatformDelegate* platform_delegate_;
  std::shared_ptr<TaskRunner> task_runner_;
  std::shared_ptr<LocalStoreInterface> store_;
  options::InitializeOptions options_;
  NotificationHelper* notification_helper_ = nullptr;
  int64_t largest_operation_id_ = 0;
  int64_t request_counter_ = 0;
  bool indexes_present_ = true;
  std::unique_ptr<OperationQueue> released_operation_queue_;
  std::vector<std::function<void()>> pending_tellings_;
  std::shared_ptr<FolderParentMap> folder_parent_map_;
  std::function<void(const fenwel::ds::Item&, bool)> item_listener_;
  TraceRecorder* tracer_;
  bool shutting_down_ = false;
  std::deque<std::pair<NotificationHelper*, TransactionCallback>> pending_transactions_;
  bool transaction_running_ = false;
  MetricsDelegate* metrics_delegate_;
  AsyncLocalStore* async_store_ = nullptr;  // store_ when it is the asynchronous store
  // Lets tasks and store answers that outlive the facade find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
