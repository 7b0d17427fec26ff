// The sync tasks' door to the cloud: a decorator of the cloud data source that posts every call
// through one exponential back-off, drops answers after Shutdown, holds content uploads back for
// two minutes after the cloud said the quota is used up, checks creates before they leave,
// keeps the adaptive limit of push batches, sorts a push batch into the ways its parts travel,
// and hands out server-made cloud ids from a local pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/base/execution_context.h"
#include "client/base/task_runner.h"
#include "client/base/timer.h"
#include "client/common/token_bucket.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/mutation.pb.h"
#include "client/proto/status.pb.h"
#include "client/sync/download_reach.h"
#include "syncbase/clock.h"

namespace brannic {

class ContentCache;
class LocalStore;
class MetricsDelegate;

class FILESYNC_EXPORT CloudStore {
 public:
  using BatchContext = CloudDataSource::BatchContext;
  using StatusCallback = CloudDataSource::StatusCallback;
  using SettingsCallback = CloudDataSource::SettingsCallback;
  using AccountCallback = CloudDataSource::AccountCallback;
  using MutateCallback = CloudDataSource::MutateCallback;
  using StatsCallback = CloudDataSource::StatsCallback;
  using IdsCallback = CloudDataSource::IdsCallback;
  using TextCallback = CloudDataSource::TextCallback;
  using UrlCallback = CloudDataSource::UrlCallback;
  using OffsetCallback = CloudDataSource::OffsetCallback;
  using QueryCallback = CloudDataSource::QueryCallback;
  using RevisionsCallback = CloudDataSource::RevisionsCallback;
  using ChangesCallback = CloudDataSource::ChangesCallback;
  using PageCallback = std::function<void(std::shared_ptr<LocalQueryPage>)>;
  // One response per request, in request order.
  using BatchCallback = std::function<void(std::vector<fenwel::ds::MutateItemResponse>)>;
  // Told (operation id, URL, the uploading context) once a resumable upload's URL is known and
  // before content goes; anything but SUCCESS stops that upload and becomes its status. An empty
  // listener counts as SUCCESS.
  using UploadListener = std::function<Status(int64_t, const std::string&, ExecutionContext*)>;

  virtual ~CloudStore() = default;

  // Builds the back-off and the batch limiter from `options`; answers SUCCESS at once. The data
  // source is not initialized here, and the other arguments are not read.
  virtual void Initialize(const options::InitializeOptions& options,
                          const std::set<fenwel::ds::ItemFieldSelector>& item_fields,
                          bool space_flag, std::shared_ptr<BlockingIoRunnerHolder> platform,
                          std::shared_ptr<TaskRunner> task_executor,
                          std::shared_ptr<TaskRunner> transport_executor, StatusCallback done) = 0;
  virtual void SetMetricsDelegate(MetricsDelegate* delegate) = 0;
  // One-way: answers still to come are dropped, `done` of every pending call is never called.
  virtual void Shutdown() = 0;

  // Forwarded through the back-off; answered later on the task executor, never inside the call.
  virtual void GetFeatureSwitches(SettingsCallback done) = 0;
  virtual void GetAccount(AccountCallback done) = 0;
  virtual void Query(int32_t page_size, ItemQuery query, PageCallback done) = 0;
  virtual void QueryByIds(const fenwel::ds::FindByIdsRequest& request, QueryCallback done) = 0;
  virtual void ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                           ChangesCallback done) = 0;
  // A request that fails the mutation check is answered at once and never sent.
  virtual void Create(const MutateItemRequest& request, MutateCallback done) = 0;
  virtual void Copy(const MutateItemRequest& request, MutateCallback done) = 0;
  virtual void Update(const MutateItemRequest& request, MutateCallback done) = 0;
  virtual void Delete(const MutateItemRequest& request, MutateCallback done) = 0;
  virtual void Remove(const MutateItemRequest& request, MutateCallback done) = 0;
  // BatchMutateWithListener without a listener; callers should name one.
  virtual void BatchMutate(std::vector<BatchContext> requests,
                           std::shared_ptr<ContentCache> content_cache, BatchCallback done) = 0;
  virtual void GetDumpStats(StatsCallback done) = 0;
  virtual void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                               QueryCallback done) = 0;
  virtual void FetchCloudIds(IdsCallback done) = 0;
  // Straight to the data source, past the back-off.
  virtual void ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                             RevisionsCallback done) = 0;
  virtual void DownloadContent(const std::string& item_id, const std::string& revision_id,
                               int64_t offset, int64_t length, bool flag,
                               ChunkDispatcher* dispatcher, ChunkCallback chunk_callback,
                               StatusCallback done) = 0;
  // How far the Ranges of the content downloads through this store reach: what they showed of
  // the transport decides it. Lives as long as the store.
  virtual DownloadReach* download_reach() = 0;
  // Straight to the data source, past the back-off.
  virtual void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                                 StatusCallback done) = 0;
  // Its answers never grow the back-off.
  virtual void GetRootId(TextCallback done) = 0;
  virtual void GetResumableUploadUrl(const fenwel::ds::Item& item, const MutateItemRequest& request,
                                     UrlCallback done) = 0;
  // The bytes the server holds, -1 when the upload is complete.
  virtual void GetResumableUploadStatus(const std::string& url, OffsetCallback done) = 0;
  // Inside the quota window answered QUOTA_EXCEEDED at once. The request keeps `input` and a share
  // of the cache while the transport holds it.
  virtual void ResumableUpload(const std::string& url, const fenwel::ds::Item& item, int64_t offset,
                               int64_t length, std::shared_ptr<ContentInputStream> input,
                               std::shared_ptr<ContentCache> content_cache,
                               MutateCallback done) = 0;

  // What is left of the pause the service last asked for (a Retry-After), in milliseconds; 0
  // when none is in force.
  virtual int64_t PauseLeftMs() = 0;
  // The adaptive limit of push batches.
  virtual int32_t GetMaxBatchSize() = 0;
  // Told the size of a batch that succeeded; true when the limit was raised (or stayed at its
  // ceiling when it was its turn).
  virtual bool MaybeIncreaseBatchSize(int32_t batch_size) = 0;
  // True when the limit was lowered.
  virtual bool MaybeDecreaseBatchSize() = 0;

  // Sends a push batch: checked requests that fail are answered at once, metadata-only ones
  // and small uploads with metadata go as two data-source batches, every other upload one at a
  // time (resumable from the minimum size on, or when a URL is known). `done` gets exactly one
  // response per request, in request order; a request the cloud left unanswered gets
  // TEMPORARILY_UNAVAILABLE.
  virtual void BatchMutateWithListener(std::vector<BatchContext> requests,
                                       std::shared_ptr<ContentCache> content_cache,
                                       UploadListener listener, BatchCallback done) = 0;

  // `count` server-made cloud ids into `ids`: from the local pool first (inside a transaction of
  // its own when `in_transaction`), then from the cloud, whose spare ids go back to the pool.
  // `ids` is untouched on failure. Requires: running on `context`, which it suspends.
  virtual Status FetchFromCloudAndLocalStoreSync(int32_t count, bool in_transaction,
                                                 std::vector<std::string>* ids,
                                                 ExecutionContext* context) = 0;
};

// Requires: every call on the engine's task executor thread (the data source answers there
// too); the borrowed collaborators outlive the store. Forwarding works only after Initialize.
class FILESYNC_EXPORT CloudStoreImpl : public CloudStore {
 public:
  // Uploads with content wait this long after a batch saw QUOTA_EXCEEDED.
  static constexpr int64_t kQuotaBackoffMs = 120000;

  static std::unique_ptr<CloudStoreImpl> Create(CloudDataSource* data_source,
                                                LocalStore* local_store,
                                                ExecutionContextPool* execution_context_pool,
                                                MetricsDelegate* metrics_delegate,
                                                Clock* clock = Clock::System());
  CloudStoreImpl(CloudDataSource* data_source, LocalStore* local_store,
                 ExecutionContextPool* execution_context_pool, MetricsDelegate* metrics_delegate,
                 Clock* clock = Clock::System());
  ~CloudStoreImpl() override;
  CloudStoreImpl(const CloudStoreImpl&) = delete;
  CloudStoreImpl& operator=(const CloudStoreImpl&) = delete;

  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& item_fields, bool space_flag,
                  std::shared_ptr<BlockingIoRunnerHolder> platform,
                  std::shared_ptr<TaskRunner> task_executor,
                  std::shared_ptr<TaskRunner> transport_executor, StatusCallback done) override;
  void SetMetricsDelegate(MetricsDelegate* delegate) override;
  void Shutdown() override;
  void GetFeatureSwitches(SettingsCallback done) override;
  void GetAccount(AccountCallback done) override;
  void Query(int32_t page_size, ItemQuery query, PageCallback done) override;
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request, QueryCallback done) override;
  void ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                   ChangesCallback done) override;
  void Create(const MutateItemRequest& request, MutateCallback done) override;
  void Copy(const MutateItemRequest& request, MutateCallback done) override;
  void Update(const MutateItemRequest& request, MutateCallback done) override;
  void Delete(const MutateItemRequest& request, MutateCallback done) override;
  void Remove(const MutateItemRequest& request, MutateCallback done) override;
  void BatchMutate(std::vector<BatchContext> requests, std::shared_ptr<ContentCache> content_cache,
                   BatchCallback done) override;
  void GetDumpStats(StatsCallback done) override;
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                       QueryCallback done) override;
  void FetchCloudIds(IdsCallback done) override;
  void ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                     RevisionsCallback done) override;
  void DownloadContent(const std::string& item_id, const std::string& revision_id, int64_t offset,
                       int64_t length, bool flag, ChunkDispatcher* dispatcher,
                       ChunkCallback chunk_callback, StatusCallback done) override;
  DownloadReach* download_reach() override { return &download_reach_; }
  void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                         StatusCallback done) override;
  void GetRootId(TextCallback done) override;
  void GetResumableUploadUrl(const fenwel::ds::Item& item, const MutateItemRequest& request,
                             UrlCallback done) override;
  void GetResumableUploadStatus(const std::string& url, OffsetCallback done) override;
  void ResumableUpload(const std::string& url, const fenwel::ds::Item& item, int64_t offset,
                       int64_t length, std::shared_ptr<ContentInputStream> input,
                       std::shared_ptr<ContentCache> content_cache, MutateCallback done) override;
  int64_t PauseLeftMs() override;
  int32_t GetMaxBatchSize() override;
  bool MaybeIncreaseBatchSize(int32_t batch_size) override;
  bool MaybeDecreaseBatchSize() override;
  void BatchMutateWithListener(std::vector<BatchContext> requests,
                               std::shared_ptr<ContentCache> content_cache, UploadListener listener,
                               BatchCallback done) override;
  Status FetchFromCloudAndLocalStoreSync(int32_t count, bool in_transaction,
                                         std::vector<std::string>* ids,
                                         ExecutionContext* context) override;

  // For tests and diagnostics: the delay the next forwarded call waits, 0 at rest.
  int64_t current_backoff_delay_ms() const;
  bool quota_exceeded() const { return quota_exceeded_; }

 private:
  struct BatchSizeLimiter {
    BatchSizeLimiter(int32_t configured, Clock* clock);
    BucketFiller filler;
    int32_t max_batch_size;
    int32_t limit;
    int32_t success_count = 0;
    int32_t step;
  };
  struct BatchResultCollector;
  struct SequentialUploadState;
  using IndexList = std::vector<size_t>;

  // Posts `call` through the back-off; the answer's filter runs on the task executor.
  void Post(const Location& location, Closure call);
  // Drops the answer after Shutdown, else feeds the back-off from `status`. True: deliver it.
  bool FilterAnswer(Status status);
  // Checks the quota window, clearing it once it has passed. True: the window is still open.
  bool InQuotaWindow();
  void OpenQuotaWindow();
  void ForwardMutation(const char* function, const MutateItemRequest& request,
                       void (CloudDataSource::*call)(const MutateItemRequest&, MutateCallback),
                       MutateCallback done);

  void BatchMutateInternal(std::vector<BatchContext> requests,
                           std::shared_ptr<ContentCache> content_cache, BatchCallback done);
  void SequentialBatchMutateInternal(std::shared_ptr<SequentialUploadState> state,
                                     std::shared_ptr<ContentCache> content_cache);
  void OnSingleUploadComplete(std::shared_ptr<SequentialUploadState> state,
                              std::shared_ptr<ContentCache> content_cache,
                              std::vector<fenwel::ds::MutateItemResponse> responses);
  void ResumableUploadInternal(std::shared_ptr<SequentialUploadState> state,
                               std::shared_ptr<ContentCache> content_cache,
                               ExecutionContext* context);
  void OnBatchMutateCompleted(const std::vector<IndexList>& index_lists, size_t request_count,
                              BatchCallback done,
                              std::vector<std::vector<fenwel::ds::MutateItemResponse>> result);

  CloudDataSource* data_source_;
  LocalStore* local_store_;
  ExecutionContextPool* execution_context_pool_;
  MetricsDelegate* metrics_delegate_;
  Clock* clock_;
  std::unique_ptr<BatchSizeLimiter> batch_size_limiter_;
  std::unique_ptr<ExponentialBackoff> backoff_;
  std::shared_ptr<TaskRunner> task_executor_;
  bool quota_exceeded_ = false;
  int64_t quota_backoff_ms_ = 0;
  ElapsedTimer time_since_quota_exceeded_;
  bool is_shut_down_ = false;
  int64_t resumable_upload_minimum_size_bytes_ = 104857600;
  DownloadReach download_reach_;
  // Answers and posted calls that find it expired (the store is gone) do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brannic
