// The merge task's input and the state its steps share. A merge applies what a fetch or a push
// brought back to the local store.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/blocking_io.h"
#include "client/proto/initialize_options.pb.h"
#include "client/sync/sync_task.h"
#include "client/sync/transaction_helper.h"

namespace brannic {

class LocalStoreInterface;
class ContentCache;
class ContentContextCache;
class ContentPrefetcher;
class DivergenceDelegate;
class TransactionHelper;
class LocalStore;
class MetricsDelegate;

// The one input of a merge; every field means what the same-named result field means.
struct FILESYNC_EXPORT MergeTaskParams {
  MergeTaskParams() { reset_team_fenwel_ids.max_load_factor(1.0f); }
  MergeTaskParams(MergeTaskParams&&) = default;
  MergeTaskParams& operator=(MergeTaskParams&&) = default;
  // Moves the eleven merge fields out of a task's result.
  static MergeTaskParams FromResult(SyncTaskResult* result);

  int64_t largest_change_id = -1;
  std::map<std::string, int64_t> team_fenwel_change_ids;
  ItemChangeQueue changes;
  std::vector<int64_t> processed_metadata_operation_ids;
  std::vector<int64_t> processed_content_operation_ids;
  std::vector<int64_t> unread_upload_stable_ids;
  std::deque<BackfillQuery> queries;
  bool my_fenwel_reset = false;
  std::unordered_set<std::string> reset_team_fenwel_ids;
  bool team_fenwel_list_complete = false;
  NullableCachedCorpusType cached_corpus_type;
  std::map<std::string, int32_t> cached_team_fenwel_ids;
};

// What the merge steps read and change: the params, the change id read from the store, the
// cloud-to-local ids of team spaces made on the device, and the services.
struct FILESYNC_EXPORT MergeState {
  explicit MergeState(MergeTaskParams params);

  ItemChangeQueue changes;
  int64_t largest_change_id;
  std::map<std::string, int64_t> team_fenwel_change_ids;
  std::vector<int64_t> processed_metadata_operation_ids;
  std::unordered_set<int64_t> processed_content_operation_ids;
  std::unordered_set<int64_t> unread_upload_stable_ids;
  std::deque<BackfillQuery> queries;
  bool my_fenwel_reset;
  std::unordered_set<std::string> reset_team_fenwel_ids;
  bool team_fenwel_list_complete;
  NullableCachedCorpusType cached_corpus_type;
  std::map<std::string, int32_t> cached_team_fenwel_ids;
  int64_t local_change_id = -1;
  std::unordered_map<std::string, std::string> team_fenwel_id_remap;

  // Items a push touched: their reported changes carry the member flag.
  std::unordered_set<int64_t> member_stable_ids;
  // Items of the pushed creates this merge retired.
  std::vector<int64_t> settled_create_stable_ids;

  LocalStore* local_store = nullptr;
  LocalStoreInterface* async_store = nullptr;
  MetricsDelegate* metrics = nullptr;
  DivergenceDelegate* divergence = nullptr;
  ContentCache* content_cache = nullptr;
  ContentCache* thumbnail_cache = nullptr;
  ContentContextCache* content_contexts = nullptr;
  ContentPrefetcher* prefetcher = nullptr;
  TransactionHelper* transaction_helper = nullptr;
};

class NotificationHelper;

// Applies a fetch's or a push's results in two transactions: stable ids and the revert of refused
// operations first, then bookkeeping, resets, change ids and the changes themselves. The second
// runs only when the first committed.
class FILESYNC_EXPORT MergeTaskImpl : public SyncTask {
 public:
  // `runners` serves the revert flow's disk work; `divergence` gets items to fetch again.
  MergeTaskImpl(SyncTaskName name, SyncTaskName push_task_name,
                const SyncTaskEnvironment& environment, BlockingIoRunnerHolder* runners,
                DivergenceDelegate* divergence, MergeTaskParams params);
  ~MergeTaskImpl() override;

  void Run(Done done) override;
  const SyncTaskName& name() const override { return name_; }
  // Beside a push only while that push holds neither a copy nor a team-space create.
  bool CanRunConcurrentlyWith(const SyncTask& other, State other_state) const override;

  // The state the steps share; valid until the task ends.
  MergeState* state() { return &state_; }

 private:
  void RunInternal(ExecutionContext* context);
  Status ProcessFirstTransaction(ExecutionContext* context);
  // A file the fetch brings that a copy of unknown outcome can have made, unknown to the store, is
  // known by the copy before the changes get their stable ids: it is not a second item, and the
  // copy is settled with it instead of made again.
  Status ClaimFilesOfCopiesOfUnknownOutcome(ExecutionContext* context);
  Status ProcessSecondTransaction(NotificationHelper* collector, ExecutionContext* context);
  Status ResetLocalStore(OperationQueue* queue, ExecutionContext* context);
  Status PersistFenceQueries(ExecutionContext* context);
  Status SetLargestChangeId(ExecutionContext* context);
  Status MergeLocalOnlyPropertiesIntoCloudItems(ExecutionContext* context);
  // After a failed merge with a push's results: its operations still PROCESSING are queued again.
  void RequeueUnsettledPushedOperations(Status failure, ExecutionContext* context);
  void EndTask(Status status);

  SyncTaskName name_;
  SyncTaskName push_task_name_;
  options::InitializeOptions options_;
  SyncEngineDelegate* delegate_;
  ExecutionContextPool* pool_;
  std::shared_ptr<TaskRunner> task_runner_;
  ActivityReporter* activity_reporter_;
  PutBackList* put_back_;
  PlatformDelegate* platform_;
  Clock* clock_;
  BlockingIoRunnerHolder* runners_;
  bool had_push_results_;
  // The revert queued the user's work again; its transaction committed, so a push is to follow.
  bool revert_queued_ = false;
  bool push_wanted_ = false;
  MergeState state_;
  TransactionHelper transaction_helper_;
  Done done_;
};

}  // namespace brannic
