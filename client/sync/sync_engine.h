// The sync engine: every client request that touches synchronisation becomes a named task on the
// engine's task manager. The client core owns one engine and calls it on the client's thread only;
// every completion also runs there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/data_buffer.h"
#include "client/base/task_runner.h"
#include "client/base/timer.h"
#include "client/common/sqlite_local_store.h"
#include "client/proto/activity.pb.h"
#include "client/proto/backoff_options.pb.h"
#include "client/proto/change_listing.pb.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "client/proto/item_query.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/operation.pb.h"
#include "client/proto/query_response.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/content_prefetcher.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/file_dance_manager.h"
#include "client/sync/local_store/local_store.h"
#include "client/sync/sync_task.h"
#include "syncbase/clock.h"

namespace brannic {

class BlockingIoRunnerHolder;
class CloudDataSource;
class CloudStoreImpl;
class ContentCache;
class ExecutionContextPool;
class MetricsDelegate;
class NetworkChangeNotifier;
class PlatformDelegate;
class StructuredLogger;
class SyncEngineContent;
class TaskManagerImpl;
class TokenBucket;
class TraceRecorder;
struct MergeTaskParams;

// What a poll hands back besides its status: the number of changes fetched, the largest change
// id reached and the change id of each team space.
struct FILESYNC_EXPORT PollResult {
  int32_t fetched_change_count = 0;
  int64_t largest_change_id = -1;
  std::unordered_map<std::string, int64_t> team_fenwel_change_ids;
};

class FILESYNC_EXPORT SyncEngine {
 public:
  using StatusCallback = std::function<void(Status)>;
  using PollCallback = std::function<void(Status, const PollResult&)>;
  using MutateCallback = std::function<void(const fenwel::ds::MutateItemResponse&)>;
  using DataCallback = std::function<void(Status, DataBuffer)>;
  using ItemsCallback = std::function<void(Status, OwnedItemList)>;
  using QueryResponseCallback = std::function<void(std::unique_ptr<fenwel::ds::ItemQueryResponse>)>;
  using OpenCallback = std::function<void(Status, std::shared_ptr<ContentContext>)>;
  using StateCallback = std::function<void(Status, const SyncEngineActivityState&)>;

  virtual ~SyncEngine() = default;

  virtual void Initialize(const options::InitializeOptions& options, StatusCallback done) = 0;
  virtual void PollForChanges(const fenwel::ds::PollForChangesOptions& options,
                              PollCallback done) = 0;
  virtual void ResetCache(StatusCallback done) = 0;
  virtual void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& request,
                                MutateCallback done) = 0;
  virtual void Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) = 0;
  virtual void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& request,
                                MutateCallback done) = 0;
  virtual void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                                MutateCallback done) = 0;
  virtual void Create(const fenwel::ds::CreateItemRequest& request, MutateCallback done) = 0;
  virtual void Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done) = 0;
  virtual void Copy(const fenwel::ds::CopyItemRequest& request, MutateCallback done) = 0;
  virtual void GetThumbnail(int64_t stable_id, DataCallback done) = 0;
  // Merges items the client core obtained elsewhere; `query` (null for none) is recorded with
  // whether it is exhausted and how many ids it has returned so far.
  virtual void MigrateItems(const fenwel::ds::ItemQueryRequest* query, bool exhausted,
                            int32_t id_count, OwnedItemList items, ItemsCallback done) = 0;
  // Merges items read from the cloud; the answer holds the merge status and the merged items.
  virtual void MergeCloudItems(OwnedItemList items, QueryResponseCallback done) = 0;
  virtual void Precache(int64_t stable_id, StatusCallback done) = 0;
  virtual void Open(int64_t stable_id, OpenCallback done) = 0;
  virtual void Read(const std::shared_ptr<ContentContext>& context, int64_t offset, int64_t size,
                    DataCallback done) = 0;
  virtual void PrefetchForRead(const std::shared_ptr<ContentContext>& context, int64_t offset,
                               int64_t size, StatusCallback done) = 0;
  virtual void Write(const std::shared_ptr<ContentContext>& context, int64_t offset,
                     DataBuffer data, StatusCallback done) = 0;
  virtual void Truncate(const std::shared_ptr<ContentContext>& context, int64_t size,
                        StatusCallback done) = 0;
  virtual void Flush(const std::shared_ptr<ContentContext>& context, StatusCallback done) = 0;
  virtual void Close(const std::shared_ptr<ContentContext>& context, StatusCallback done) = 0;
  // Answers at once with the current activity state.
  virtual void GetState(StateCallback done) = 0;
  // The size of the item's content as known locally; -1 when unknown.
  virtual int64_t GetContentSize(const fenwel::ds::Item& item) = 0;
  // Cancels every unfinished task's context; the owner destroys the engine afterwards.
  virtual void Shutdown() = 0;
  virtual void MergeFetchedItems(MergeTaskParams params, StatusCallback done) = 0;
  virtual void FetchDivergentItems(std::vector<std::string> items_to_fetch) = 0;
  virtual void OpenForSwap(int64_t stable_id, const LocalContentEntry& entry,
                           StatusCallback done) = 0;
  virtual void RunPushTask() = 0;
};

// The engine's own retry settings for push, pessimistic and content-fetch tasks.
struct FILESYNC_EXPORT RetryPolicy {
  RetryPolicy(int64_t max_retries, bool retry_when_online, bool merge_before_continuing,
              const options::ExponentialBackoffOptions& backoff_options,
              Clock* clock = Clock::System());

  int64_t max_retries;
  int64_t retries = 0;
  bool retry_when_online;
  bool merge_before_continuing;
  ExponentialBackoff backoff;
};

// Requires: made, called and destroyed on the task runner's thread; the collaborators that are
// not owned outlive the engine.
class FILESYNC_EXPORT SyncEngineImpl : public SyncEngine,
                                       public SwapDelegate,
                                       public DivergenceDelegate,
                                       public FetchDelegate {
 public:
  // Makes the next run of a retried task.
  using TaskFactory = std::function<void()>;
  // Builds the engine's cloud store; the real one unless a test replaces it.
  using CloudStoreFactory = std::function<std::unique_ptr<CloudStoreImpl>(
      CloudDataSource*, LocalStore*, ExecutionContextPool*, MetricsDelegate*, Clock*)>;

  SyncEngineImpl(std::shared_ptr<LocalStoreInterface> local_store_interface,
                 CloudDataSource* cloud_data_source, NetworkChangeNotifier* network_change_notifier,
                 std::shared_ptr<TaskRunner> task_runner,
                 std::shared_ptr<ContentCache> content_cache, ContentCache* thumbnail_cache,
                 MetricsDelegate* metrics_delegate, SyncEngineDelegate* delegate,
                 std::shared_ptr<BlockingIoRunnerHolder> environment, PlatformDelegate* platform,
                 StructuredLogger* structured_logger, TraceRecorder* trace_recorder,
                 Clock* clock = Clock::System(), CloudStoreFactory cloud_store_factory = nullptr);
  ~SyncEngineImpl() override;
  SyncEngineImpl(const SyncEngineImpl&) = delete;
  SyncEngineImpl& operator=(const SyncEngineImpl&) = delete;

  void Initialize(const options::InitializeOptions& options, StatusCallback done) override;
  void PollForChanges(const fenwel::ds::PollForChangesOptions& options, PollCallback done) override;
  void ResetCache(StatusCallback done) override;
  void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& request,
                        MutateCallback done) override;
  void Update(const fenwel::ds::UpdateItemRequest& request, MutateCallback done) override;
  void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& request,
                        MutateCallback done) override;
  void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& request,
                        MutateCallback done) override;
  void Create(const fenwel::ds::CreateItemRequest& request, MutateCallback done) override;
  void Delete(const fenwel::ds::DeleteItemRequest& request, MutateCallback done) override;
  void Copy(const fenwel::ds::CopyItemRequest& request, MutateCallback done) override;
  void GetThumbnail(int64_t stable_id, DataCallback done) override;
  void MigrateItems(const fenwel::ds::ItemQueryRequest* query, bool exhausted, int32_t id_count,
                    OwnedItemList items, ItemsCallback done) override;
  void MergeCloudItems(OwnedItemList items, QueryResponseCallback done) override;
  void Precache(int64_t stable_id, StatusCallback done) override;
  void Open(int64_t stable_id, OpenCallback done) override;
  void Read(const std::shared_ptr<ContentContext>& context, int64_t offset, int64_t size,
            DataCallback done) override;
  void PrefetchForRead(const std::shared_ptr<ContentContext>& context, int64_t offset, int64_t size,
                       StatusCallback done) override;
  void Write(const std::shared_ptr<ContentContext>& context, int64_t offset, DataBuffer data,
             StatusCallback done) override;
  void Truncate(const std::shared_ptr<ContentContext>& context, int64_t size,
                StatusCallback done) override;
  void Flush(const std::shared_ptr<ContentContext>& context, StatusCallback done) override;
  void Close(const std::shared_ptr<ContentContext>& context, StatusCallback done) override;
  void GetState(StateCallback done) override;
  int64_t GetContentSize(const fenwel::ds::Item& item) override;
  void Shutdown() override;
  void MergeFetchedItems(MergeTaskParams params, StatusCallback done) override;
  void FetchDivergentItems(std::vector<std::string> items_to_fetch) override;
  void OpenForSwap(int64_t stable_id, const LocalContentEntry& entry, StatusCallback done) override;
  void RunPushTask() override;

  // One push after option 31's delay, however often asked within it.
  void RunPushTaskSoon();
  // The engine's retry loop: merges first when the policy says so, then hands a final result to
  // `done` or runs `factory` again after the back-off or once the network is back.
  void ContinueOnRetryableTaskComplete(std::shared_ptr<RetryPolicy> policy, TaskFactory factory,
                                       SyncTask::Done done, SyncTaskResult result);

  // For the content side and tests.
  TaskManagerImpl* task_manager() { return task_manager_.get(); }
  const SyncTaskEnvironment& task_context() const { return task_context_; }
  const options::InitializeOptions& options() const { return options_; }
  ThrottledRequestQueue& thumbnail_card() { return thumbnail_card_; }
  bool push_timer_running() const { return push_timer_.running(); }

 private:
  class ItemCollector;
  class TaskGate;

  void OnInitializeComplete(StatusCallback done, Status status);
  void ScheduleFetch(const fenwel::ds::PollForChangesOptions& options, bool startup,
                     std::vector<std::string> item_ids, const char* task_name, PollCallback done);
  void OnStartupFetchComplete(Status status);
  void RunMerge(MergeTaskParams params, std::shared_ptr<SyncEngineDelegate> observer,
                StatusCallback done);
  void MergeItems(MergeTaskParams params, OwnedItemList items, bool forward_notifications,
                  ItemsCallback done);
  void SubscribeTeamFenwelItems(const OwnedItemList& items);
  void OnPinChanged(const fenwel::ds::Item& item, bool pinned);

  void ProcessMutateRequest(MutateItemRequest request, MutateCallback done);
  void OnCommitTaskComplete(const MutateItemRequest& request, MutateCallback done,
                            SyncTaskResult result);
  void RunPessimisticTask(MutateItemRequest request, MutateCallback done,
                          std::shared_ptr<RetryPolicy> policy);
  void ReserveIdThenRunPessimisticTask(MutateItemRequest request, MutateCallback done,
                                       std::shared_ptr<RetryPolicy> policy);
  void OnPessimisticTaskComplete(MutateCallback done, SyncTaskResult result);
  void OnPessimisticResultsMerged(std::shared_ptr<fenwel::ds::MutateItemResponse> response,
                                  OwnedItemList items, MutateCallback done, Status status);
  void AddPushTask(std::shared_ptr<RetryPolicy> policy);
  // The second half of the retry loop, after any merge.
  void RetryOrFinish(std::shared_ptr<RetryPolicy> policy, TaskFactory factory, SyncTask::Done done,
                     SyncTaskResult result);
  void OnPushTaskComplete(SyncTaskResult result);
  // Fills the item's missing links (not for local ids) and its binary-content flag.
  void FillItemUrls(fenwel::ds::Item* item) const;
  std::shared_ptr<RetryPolicy> MakePushPolicy() const;

  // Members in the order the engine builds them; destroyed in reverse.
  TraceRecorder* trace_recorder_;
  StructuredLogger* structured_logger_;
  Clock* clock_;
  options::InitializeOptions options_;
  std::shared_ptr<LocalStoreInterface> local_store_interface_;
  PlatformDelegate* platform_;
  LocalStore local_store_;
  std::unique_ptr<ExecutionContextPool> execution_context_pool_;
  std::unique_ptr<CloudStoreImpl> cloud_store_;
  NetworkChangeNotifier* network_change_notifier_;
  std::shared_ptr<TaskRunner> task_runner_;
  // Shared with the upload bodies, which the transport may hold after the engine goes.
  std::shared_ptr<ContentCache> content_cache_;
  ContentCache* thumbnail_cache_;
  MetricsDelegate* metrics_delegate_;
  SyncEngineDelegate* delegate_;
  std::shared_ptr<BlockingIoRunnerHolder> environment_;
  std::unique_ptr<TaskManagerImpl> task_manager_;
  bool shut_down_ = false;
  bool initialized_ = false;
  // Every task the engine makes goes through here.
  std::unique_ptr<TaskGate> tasks_;
  ContentContextCache content_contexts_;
  ActivityReporter event_log_;
  FileDanceManager file_dance_manager_;
  ContentPrefetcher dance_card_manager_;
  ThrottledRequestQueue thumbnail_card_;
  CoalescingTask push_delay_runner_;
  // Wakes the push when an operation held back for its retry is due.
  CoalescingTask retry_push_runner_;
  Timer push_timer_;
  SyncTaskEnvironment task_context_;
  std::unique_ptr<TokenBucket> token_bucket_;
  // Opens, reads, writes, closes and thumbnails.
  std::unique_ptr<SyncEngineContent> content_;
  // Posted retries and network waits that outlive the engine find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
