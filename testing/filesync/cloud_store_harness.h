// The sync-side cloud store for tests, as the engine runs it: over the real cloud data source
// talking HTTPS to the fake cloud (HTTP on a transport thread), the real store facade over a
// SQLite file, a fake clock for its time rules, and the test's own thread as the engine's
// thread. Every call the cloud store posts goes through a runner that records its delay; a
// data source wrapper lets a test make the source misbehave the way a broken server would.
#pragma once

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/blocking_io.h"
#include "client/base/thread.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "client/sync/cloud_store.h"
#include "client/sync/sync_task.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_metrics_delegate.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic::testing {

// Records the delay of every post, then runs the closure as soon as the target runs it.
class DelayRecordingRunner : public TaskRunner {
 public:
  explicit DelayRecordingRunner(std::shared_ptr<TaskRunner> target)
      : TaskRunner(nullptr), target_(std::move(target)) {}
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override {
    delays.push_back(delay_ms);
    target_->PostDelayedTask(0, std::move(closure));
  }
  // Posted from the engine's thread only.
  std::vector<uint32_t> delays;

 private:
  std::shared_ptr<TaskRunner> target_;
};

// Passes every call to the real source; a test may rewrite batch answers or keep the source
// running after Shutdown, so that only the cloud store's own rules stand between an answer and
// its caller.
class EditingDataSource : public CloudDataSource {
 public:
  using BatchEdit = std::function<void(std::vector<fenwel::ds::MutateItemResponse>*)>;
  explicit EditingDataSource(std::shared_ptr<CloudDataSource> real) : real_(std::move(real)) {}

  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& item_fields, bool space_flag,
                  std::shared_ptr<BlockingIoRunnerHolder> platform,
                  std::shared_ptr<TaskRunner> task_executor,
                  std::shared_ptr<TaskRunner> transport_executor,
                  StatusCallback callback) override {
    real_->Initialize(options, item_fields, space_flag, std::move(platform),
                      std::move(task_executor), std::move(transport_executor), std::move(callback));
  }
  void SetMetricsDelegate(MetricsDelegate* delegate) override {
    real_->SetMetricsDelegate(delegate);
  }
  void Shutdown() override {
    ++shutdowns;
    if (!keep_running_after_shutdown) real_->Shutdown();
  }
  void GetFeatureSwitches(SettingsCallback callback) override {
    real_->GetFeatureSwitches(std::move(callback));
  }
  void GetAccount(AccountCallback callback) override { real_->GetAccount(std::move(callback)); }
  void Query(int32_t page_size, const ItemQuery& query,
             std::function<void(std::shared_ptr<LocalQueryPage>)> callback) override {
    real_->Query(page_size, query, std::move(callback));
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request, QueryCallback callback) override {
    real_->QueryByIds(request, std::move(callback));
  }
  void ListChanges(std::vector<fenwel::ds::ListChangesRequest> requests,
                   ChangesCallback callback) override {
    real_->ListChanges(std::move(requests), std::move(callback));
  }
  void Create(const MutateItemRequest& request, MutateCallback callback) override {
    real_->Create(request, std::move(callback));
  }
  void Copy(const MutateItemRequest& request, MutateCallback callback) override {
    real_->Copy(request, std::move(callback));
  }
  void Update(const MutateItemRequest& request, MutateCallback callback) override {
    real_->Update(request, std::move(callback));
  }
  void Delete(const MutateItemRequest& request, MutateCallback callback) override {
    real_->Delete(request, std::move(callback));
  }
  void Remove(const MutateItemRequest& request, MutateCallback callback) override {
    real_->Remove(request, std::move(callback));
  }
  void BatchMutate(std::vector<BatchContext> contexts, std::shared_ptr<ContentCache> content_cache,
                   BatchCallback callback) override {
    batch_sizes.push_back(contexts.size());
    real_->BatchMutate(
        std::move(contexts), content_cache,
        [edit = batch_edit, twice = answer_batches_twice, callback = std::move(callback)](
            const std::vector<fenwel::ds::MutateItemResponse>& responses) {
          std::vector<fenwel::ds::MutateItemResponse> edited = responses;
          if (edit) edit(&edited);
          callback(edited);
          if (twice) callback(edited);
        });
  }
  void GetDumpStats(StatsCallback callback) override { real_->GetDumpStats(std::move(callback)); }
  int64_t PauseLeftMs() override { return real_->PauseLeftMs(); }
  void ListTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                       QueryCallback callback) override {
    real_->ListTeamFenwels(request, std::move(callback));
  }
  void FetchCloudIds(IdsCallback callback) override { real_->FetchCloudIds(std::move(callback)); }
  void ListRevisions(const fenwel::ds::ListRevisionsRequest& request,
                     RevisionsCallback callback) override {
    real_->ListRevisions(request, std::move(callback));
  }
  void DownloadContent(const std::string& item_id, const std::string& revision_id, int64_t offset,
                       int64_t length, bool flag, ChunkDispatcher* dispatcher,
                       ChunkCallback chunk_callback, StatusCallback done) override {
    real_->DownloadContent(item_id, revision_id, offset, length, flag, dispatcher,
                           std::move(chunk_callback), std::move(done));
  }
  void DownloadThumbnail(const std::string& item_id, ChunkCallback chunk_callback,
                         StatusCallback done) override {
    real_->DownloadThumbnail(item_id, std::move(chunk_callback), std::move(done));
  }
  void GetRootId(TextCallback callback) override { real_->GetRootId(std::move(callback)); }
  void GetResumableUploadUrl(const fenwel::ds::Item& item, const MutateItemRequest& request,
                             UrlCallback callback) override {
    real_->GetResumableUploadUrl(item, request, std::move(callback));
  }
  void FetchResumableUploadStatus(const std::string& url, OffsetCallback callback) override {
    real_->FetchResumableUploadStatus(url, std::move(callback));
  }
  void ResumableUpload(const std::string& url, const fenwel::ds::Item& item, int64_t offset,
                       int64_t length, std::shared_ptr<ContentInputStream> input,
                       std::shared_ptr<ContentCache> content_cache,
                       MutateCallback callback) override {
    real_->ResumableUpload(url, item, offset, length, std::move(input), content_cache,
                           std::move(callback));
  }
  sparrin::client::AuthorizationCredential* credential() override { return real_->credential(); }
  void SetShutdownCallback(Closure closure) override {
    real_->SetShutdownCallback(std::move(closure));
  }

  // Rewrites each batch answer before the cloud store sees it.
  BatchEdit batch_edit;
  bool keep_running_after_shutdown = false;
  // Calls each batch callback a second time.
  bool answer_batches_twice = false;
  int shutdowns = 0;
  std::vector<size_t> batch_sizes;

 private:
  std::shared_ptr<CloudDataSource> real_;
};

// Requires: a fake cloud that outlives the harness; every call on the test's thread.
class CloudStoreHarness {
 public:
  explicit CloudStoreHarness(FakeCloud* cloud) : cloud_(cloud) {
    options_.set_backend_type(fenwel_api::CUSTOM);
    options_.set_custom_api_host(cloud_->Url(""));
    options_.set_opaque_value_24(3);
    auto config = std::make_unique<sparrin::client::TransportConfig>();
    sparrin::client::TransportOptions transport_options = config->default_transport_options();
    transport_options.set_ca_certificates_path(cloud_->ca_path());
    auto curl = std::make_unique<CurlHttpTransport>(transport_options);
    // Thumbnails come from the fixed content host, which the fake cloud also serves.
    curl->AddConnectTo("content.example.com:443:127.0.0.1:" + std::to_string(cloud_->port()));
    curl_ = curl.get();
    auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
    credential->set_access_token(FakeCloud::kToken);
    real_ = fenwel_api::MakeFenwelV2CloudStore(options_, std::move(config), std::move(curl),
                                               std::move(credential), nullptr, nullptr);
    source_ = std::make_unique<EditingDataSource>(real_);
    recorder_ = std::make_shared<DelayRecordingRunner>(store_.runner());
    cloud_store_ =
        CloudStoreImpl::Create(source_.get(), store_.store(), store_.pool(), &metrics_, &clock_);
  }

  ~CloudStoreHarness() {
    Drain();
    cloud_store_.reset();
    source_.reset();
    real_.reset();
    transport_.reset();
    store_.Drain();
  }

  // Initializes the source and the cloud store with `options` on the test's thread.
  void Start(const options::InitializeOptions& options = options::InitializeOptions()) {
    Status source_status = INTERRUPTED;
    source_->Initialize(options, {}, false, Borrowed(&platform_), store_.runner(),
                        transport_->task_runner(), [&](Status status) { source_status = status; });
    ASSERT_EQ(source_status, SUCCESS);
    Status store_status = INTERRUPTED;
    cloud_store_->Initialize(options, {}, false, Borrowed(&platform_), recorder_,
                             transport_->task_runner(),
                             [&](Status status) { store_status = status; });
    ASSERT_EQ(store_status, SUCCESS);
  }

  // Runs the engine's thread until `done` holds.
  template <typename Predicate>
  void RunUntil(Predicate done) {
    store_.RunUntil(done);
  }

  // Lets every answer already on its way arrive and run.
  void Drain() {
    for (int round = 0; round < 3; ++round) {
      if (curl_ != nullptr && real_) {
        std::promise<void> done;
        curl_->Post([&] { done.set_value(); });
        done.get_future().get();
      }
      if (transport_) {
        std::promise<void> hop;
        transport_->PostTask(Location("Drain", "testing/filesync/cloud_store_harness", 0),
                             [&] { hop.set_value(); });
        hop.get_future().get();
      }
      store_.Drain();
    }
  }

  // Runs `body` in an execution context of the engine's pool and the engine's thread until it
  // has ended.
  void RunInContext(std::function<void(ExecutionContext*)> body) {
    bool ended = false;
    store_.Start([&ended, body = std::move(body)](ExecutionContext* context) {
      body(context);
      ended = true;
    });
    RunUntil([&] { return ended; });
  }

  // Runs `task` to its completion; the answer must come exactly once.
  SyncTaskResult RunTask(SyncTask* task) {
    int calls = 0;
    SyncTaskResult result(UNKNOWN_STATUS);
    task->Run([&](SyncTaskResult answer) {
      ++calls;
      result = std::move(answer);
    });
    RunUntil([&] { return calls > 0; });
    Drain();
    EXPECT_EQ(calls, 1);
    return result;
  }

  // What the engine's teardown does first; calls still on their way find nothing to answer.
  void DestroyCloudStore() { cloud_store_.reset(); }

  CloudStoreImpl* cloud_store() { return cloud_store_.get(); }
  EditingDataSource* source() { return source_.get(); }
  SyncStoreHarness& store() { return store_; }
  FakeClock& clock() { return clock_; }
  RecordingMetricsDelegate& metrics() { return metrics_; }
  FileContentCache& cache() { return cache_; }
  // The cache as the client holds it: callers may keep it weakly while the harness lives.
  std::shared_ptr<ContentCache> cache_share() { return cache_share_; }
  // The delays of the cloud store's posts, in posting order.
  std::vector<uint32_t>& delays() { return recorder_->delays; }
  // A file holding `bytes`, removed with the harness.
  std::string Source(const std::string& bytes) {
    std::string path = dir_.File("source" + std::to_string(++sources_));
    FILE* file = fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file != nullptr) {
      fwrite(bytes.data(), 1, bytes.size(), file);
      fclose(file);
    }
    return path;
  }

 private:
  FakeCloud* cloud_;
  TempDir dir_;
  int sources_ = 0;
  // Declared before what uses them, so they go last.
  RecordingMetricsDelegate metrics_;
  FakeClock clock_;
  SyncStoreHarness store_{StoreAnswers::kFromStoreThread};
  FileContentCache cache_;
  std::shared_ptr<ContentCache> cache_share_{&cache_, [](ContentCache*) {}};
  BlockingIoRunnerHolder platform_{nullptr, nullptr};
  std::unique_ptr<Thread> transport_ = std::make_unique<Thread>("transport", nullptr);
  fenwel_api::FenwelOptions options_;
  CurlHttpTransport* curl_ = nullptr;
  std::shared_ptr<CloudDataSource> real_;
  std::unique_ptr<EditingDataSource> source_;
  std::shared_ptr<DelayRecordingRunner> recorder_;
  std::unique_ptr<CloudStoreImpl> cloud_store_;
};

}  // namespace brannic::testing
