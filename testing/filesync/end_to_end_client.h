// The whole client as a host runs it, for the end-to-end test and its child program: the client
// core on a SQLite file behind the asynchronous store, the real cloud data source whose HTTP goes
// through a transport thread and libcurl to the fake cloud, the file-backed content cache, and
// the event-loop platform delegate, whose loop is the calling thread. With `use_background_thread`
// the client core runs behind the background-thread facade on a thread of its own, and answers
// still come on the loop. Calls wait for their answer by running the loop, never by sleeping. No
// gtest here: the child program uses it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "client/base/thread.h"
#include "client/common/brannic.h"
#include "client/common/brannic_impl.h"
#include "client/common/item_util.h"
#include "client/common/sqlite_local_store.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "client/sync/sync_engine.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/event_loop_platform_delegate.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/file_content_cache.h"

namespace brannic::testing {

// Long enough for a loaded machine; only a hang reaches it.
constexpr int64_t kEndToEndWaitMs = 60000;

// Seeds `cloud` with a root folder of its own `id` among its files, titled `title`, as the service
// lists one: a client's start-up fetch stores it as an item.
inline void SeedRootFolder(FakeCloud* cloud, const std::string& id, const std::string& title) {
  Json::Value seed;
  Json::Value& root = seed["files"].append(Json::Value(Json::objectValue));
  root["id"] = id;
  root["title"] = title;
  root["mimeType"] = kFolderMimeType;
  root["parents"] = Json::Value(Json::arrayValue);
  seed["about"]["rootFolderId"] = id;
  cloud->Seed(seed);
}

struct EndToEndPaths {
  std::string database;
  std::string cloud_url;  // "https://127.0.0.1:<port>"
  std::string ca_path;
};

class EndToEndClient {
 public:
  // `tune` may change the start-up options before Start.
  explicit EndToEndClient(EndToEndPaths paths,
                          std::function<void(options::InitializeOptions*)> tune = nullptr,
                          bool use_background_thread = false)
      : paths_(std::move(paths)), use_background_thread_(use_background_thread) {
    options_.set_database_path(paths_.database);
    options_.set_schema_group(options::FS);
    options_.set_use_async_local_store(true);
    options_.set_ca_certificates_path(paths_.ca_path);
    // The whole corpus is kept, so every query can be answered from the store.
    options_.mutable_backfill_options()->set_cache_type(FULL);
    if (tune) tune(&options_);
  }

  ~EndToEndClient() { Stop(); }

  // Before Start: the host's own cache in place of the file-backed one, and the clock the engine
  // reads (the system's by default).
  void set_content_cache(std::shared_ptr<ContentCache> cache) { host_cache_ = std::move(cache); }
  void set_engine_clock(Clock* clock) { engine_clock_ = clock; }
  // Before Start: an activity observer registered before Initialize, as a host registers at its
  // own start, so it hears what the start-up task tells at its commit.
  void set_activity_observer(Brannic::ActivityObserver observer) {
    activity_observer_ = std::move(observer);
  }
  // Before Start: the client gets no content cache at all, as a host that gives it none.
  void set_without_content_cache() { without_content_cache_ = true; }
  // Before Start: the time limit of each request's attempt (the transport's default until set).
  void set_attempt_time_limit_ms(int64_t limit_ms) { attempt_time_limit_ms_ = limit_ms; }
  // Before Start: without a cloud thread the client hands its requests to the transport on its
  // own thread, and the transport answers on its worker.
  void set_cloud_thread(bool cloud_thread) { cloud_thread_ = cloud_thread; }
  // Before Start: the host's metrics delegate (none by default).
  void set_metrics_delegate(std::shared_ptr<MetricsDelegate> metrics) {
    metrics_ = std::move(metrics);
  }
  // Before Start: no cloud thread, and a transport that blocks the thread that starts a request
  // until it is done, so every transfer runs on the loop's thread, the client's own.
  void set_transport_blocking_the_loop() { transport_blocks_loop_ = true; }
  // Before Start: when the transport gives an answer's code and headers.
  void set_answer_order(CurlHttpTransport::AnswerOrder order) { answer_order_ = order; }
  // Before Start: what the transport does with each request prepared for it.
  void set_preparer(CurlHttpTransport::Preparer preparer) { preparer_ = std::move(preparer); }
  // Before Start: the flow the client's credential refreshes its token through (none by
  // default); it must outlive the client.
  void set_refresh_flow(sparrin::client::OAuth2AuthorizationFlow* flow) { refresh_flow_ = flow; }
  // Before Start: the host's error handler in place of the library's default one, set as a host
  // sets it on the transport config it hands the cloud store.
  void set_error_handler(std::unique_ptr<sparrin::client::HttpTransportErrorHandler> handler) {
    error_handler_ = std::move(handler);
  }
  // Before Start: the observer lent to the transport, as a transport factory lends one; it must
  // outlive the client.
  void set_request_observer(sparrin::client::RequestObserver* observer) {
    request_observer_ = observer;
  }

  // Builds and initializes the client; the start-up outcome, or INTERRUPTED when it never came.
  Status Start() {
    fenwel_api::FenwelOptions cloud_options;
    cloud_options.set_backend_type(fenwel_api::CUSTOM);
    cloud_options.set_custom_api_host(paths_.cloud_url);
    auto config = std::make_unique<sparrin::client::TransportConfig>();
    if (error_handler_) config->ResetDefaultErrorHandler(std::move(error_handler_));
    sparrin::client::TransportOptions transport_options = config->default_transport_options();
    transport_options.set_ca_certificates_path(paths_.ca_path);
    auto curl = std::make_unique<CurlHttpTransport>(
        transport_options, transport_blocks_loop_ ? CurlHttpTransport::Execution::kBlockingTheCaller
                                                  : CurlHttpTransport::Execution::kOnWorker);
    curl_ = curl.get();
    curl->set_answer_order(answer_order_);
    curl->set_preparer(preparer_);
    if (request_observer_ != nullptr) curl->set_observer(request_observer_);
    if (attempt_time_limit_ms_ > 0) {
      curl->mutable_default_request_options()->timeout_ms = attempt_time_limit_ms_;
    }
    auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
    credential->set_access_token(FakeCloud::kToken);
    credential->set_flow(refresh_flow_);
    cloud_ = fenwel_api::MakeFenwelV2CloudStore(cloud_options, std::move(config), std::move(curl),
                                                std::move(credential), nullptr, nullptr);
    store_ = SqliteStoreImpl::Create(paths_.database);

    BrannicComponents components;
    components.platform_delegate = loop_;
    components.local_store = store_;
    components.cloud_store = cloud_;
    if (!without_content_cache_) components.content_cache = host_cache_ ? host_cache_ : cache_;
    if (cloud_thread_ && !transport_blocks_loop_) {
      components.cloud_task_runner = transport_->task_runner();
    }
    components.use_background_thread = use_background_thread_;
    components.metrics_delegate = metrics_;
    if (engine_clock_ == nullptr || use_background_thread_) {
      client_ = BrannicImpl::Create(components);
    } else {
      Clock* clock = engine_clock_;
      client_ = BrannicImpl::CreateWithEngineFactory(
          components, [clock](const SyncEngineParts& parts) -> std::unique_ptr<SyncEngine> {
            return std::make_unique<SyncEngineImpl>(
                parts.local_store, parts.cloud_store.get(), parts.network_change_notifier.get(),
                parts.task_runner, parts.content_cache, parts.thumbnail_cache.get(),
                parts.metrics_delegate.get(), parts.delegate, parts.platform_environment,
                parts.platform_delegate.get(), parts.structured_logger, parts.trace_recorder,
                clock);
          });
    }

    if (activity_observer_) client_->RegisterActivityObserver(activity_observer_);
    Status started = INTERRUPTED;
    bool answered = false;
    client_->Initialize(options_, [&](Status status) {
      started = status;
      answered = true;
    });
    RunUntil([&] { return answered; });
    return started;
  }

  // Shuts the client core down and lets it go, as a host does, leaving the transport and the
  // cloud store to whatever requests they still run; Stop finishes them.
  void ShutDownCore() {
    if (!client_) return;
    if (!client_->HasShutdown()) client_->Shutdown();
    loop_->RunUntilIdle();
    client_.reset();
  }

  // Shuts the client down and lets every answer on its way arrive; a second call does nothing.
  void Stop() {
    if (!cloud_) return;
    ShutDownCore();
    // A request still in flight holds the cloud store until its completion, aborted, has run:
    // on the loop when it was posted while the client lived, else on the transport thread.
    FlushTransportThread();
    curl_->WaitUntilIdle(kEndToEndWaitMs);
    FlushTransportThread();
    loop_->RunUntilIdle();
    cloud_.reset();
    // Closures the transport thread still runs may post to the loop; the loop outlives them.
    transport_.reset();
    loop_->RunUntilIdle();
    store_.reset();
  }

  // Returns once the transport thread ran what was posted to it before.
  void FlushTransportThread() {
    auto flushed = std::make_shared<bool>(false);
    std::shared_ptr<EventLoopPlatformDelegate> loop = loop_;
    transport_->PostTask(Location("FlushTransportThread", __FILE__, __LINE__),
                         [loop, flushed] { loop->Execute(0, [flushed] { *flushed = true; }); });
    RunUntil([&] { return *flushed; });
  }

  bool RunUntil(const std::function<bool()>& done, int64_t timeout_ms = kEndToEndWaitMs) {
    return loop_->RunUntil(done, timeout_ms);
  }

  // Every item the request selects, as QueryAll answers it.
  fenwel::ds::ItemQueryResponse QueryAll(const fenwel::ds::ItemQueryRequest& request) {
    fenwel::ds::ItemQueryResponse response;
    bool answered = false;
    client_->QueryAll(request, [&](const fenwel::ds::ItemQueryResponse& answer) {
      response = answer;
      answered = true;
    });
    if (!RunUntil([&] { return answered; })) response.set_status(fenwel::ds::ResultStatus(30));
    return response;
  }

  Status Poll() {
    Status polled = INTERRUPTED;
    bool answered = false;
    client_->PollForChanges([&](Status status, const PollResult&) {
      polled = status;
      answered = true;
    });
    RunUntil([&] { return answered; });
    return polled;
  }

  // Runs one mutation of the client (`call` starts it with the given callback).
  fenwel::ds::MutateItemResponse Mutate(
      const std::function<void(Brannic*, Brannic::MutateCallback)>& call) {
    fenwel::ds::MutateItemResponse response;
    response.set_status(fenwel::ds::ResultStatus(30));
    bool answered = false;
    call(client_.get(), [&](const fenwel::ds::MutateItemResponse& answer) {
      response = answer;
      answered = true;
    });
    RunUntil([&] { return answered; });
    return response;
  }

  // Creates an item of `mime` titled `title` under `parent` (none when empty).
  fenwel::ds::MutateItemResponse Create(const std::string& mime, const std::string& title,
                                        const std::string& parent) {
    return Mutate([&](Brannic* core, Brannic::MutateCallback done) {
      fenwel::ds::CreateItemRequest request;
      request.set_mime_type(mime);
      request.set_title(title);
      if (!parent.empty()) request.add_parent(parent);
      core->Create(request, std::move(done));
    });
  }

  // Opens the file `stable_id`, reads its `size` bytes into `bytes` (reads may come shorter than
  // asked) and closes it; the first status other than SUCCESS, or INTERRUPTED when none came.
  Status ReadWhole(int64_t stable_id, int64_t size, std::string* bytes) {
    bytes->clear();
    return ReadInPieces(stable_id, size, size, [bytes](const DataBuffer& data) {
      bytes->append(reinterpret_cast<const char*>(data.data()), data.size());
    });
  }

  // As ReadWhole, asking at most `piece` bytes at a time and handing each answer to `take`.
  Status ReadInPieces(int64_t stable_id, int64_t size, int64_t piece,
                      const std::function<void(const DataBuffer&)>& take) {
    Status status = INTERRUPTED;
    std::shared_ptr<ContentContext> context;
    bool answered = false;
    client_->Open(stable_id, [&](Status opened, std::shared_ptr<ContentContext> made) {
      status = opened;
      context = std::move(made);
      answered = true;
    });
    if (!RunUntil([&] { return answered; })) return INTERRUPTED;
    int64_t read = 0;
    while (status == SUCCESS && read < size) {
      answered = false;
      status = INTERRUPTED;
      int64_t came = 0;
      client_->Read(context, read, std::min(piece, size - read),
                    [&](Status answer, DataBuffer data) {
                      status = answer;
                      came = data.size();
                      take(data);
                      answered = true;
                    });
      if (!RunUntil([&] { return answered; })) return INTERRUPTED;
      if (status == SUCCESS && came == 0) status = GENERIC_ERROR;  // nothing came
      read += came;
    }
    if (!context) return status;
    Status closed = INTERRUPTED;
    answered = false;
    client_->Close(context, [&](Status status_closed) {
      closed = status_closed;
      answered = true;
    });
    if (!RunUntil([&] { return answered; })) return INTERRUPTED;
    return status != SUCCESS ? status : closed;
  }

  // Opens the file `stable_id`, writes `bytes` over its content, cuts it there and closes it; the
  // first status other than SUCCESS, or INTERRUPTED when none came.
  Status WriteWhole(int64_t stable_id, const std::string& bytes) {
    Status status = INTERRUPTED;
    std::shared_ptr<ContentContext> context;
    bool answered = false;
    client_->Open(stable_id, [&](Status opened, std::shared_ptr<ContentContext> made) {
      status = opened;
      context = std::move(made);
      answered = true;
    });
    if (!RunUntil([&] { return answered; })) return INTERRUPTED;
    const auto step = [&](const std::function<void(Brannic::StatusCallback)>& call) {
      if (status != SUCCESS) return;
      answered = false;
      status = INTERRUPTED;
      call([&](Status done) {
        status = done;
        answered = true;
      });
      if (!RunUntil([&] { return answered; })) status = INTERRUPTED;
    };
    step([&](Brannic::StatusCallback done) {
      client_->Write(context, 0, DataBuffer(bytes.data(), bytes.size()), std::move(done));
    });
    step([&](Brannic::StatusCallback done) {
      client_->Truncate(context, static_cast<int64_t>(bytes.size()), std::move(done));
    });
    if (!context) return status;
    const Status written = status;
    status = SUCCESS;
    step([&](Brannic::StatusCallback done) { client_->Close(context, std::move(done)); });
    return written != SUCCESS ? written : status;
  }

  Brannic* client() { return client_.get(); }
  EventLoopPlatformDelegate& loop() { return *loop_; }
  FileContentCache& cache() { return *cache_; }
  CurlHttpTransport* curl() { return curl_; }
  const options::InitializeOptions& options() const { return options_; }

 private:
  EndToEndPaths paths_;
  bool use_background_thread_;
  options::InitializeOptions options_;
  // Declared first so it goes last: everything below may still post to it while it goes.
  std::shared_ptr<EventLoopPlatformDelegate> loop_ = std::make_shared<EventLoopPlatformDelegate>();
  // Beside the store, as a host keeps it: a client started again on the same store after a kill
  // finds the content entries its rows name.
  std::shared_ptr<FileContentCache> cache_ =
      std::make_shared<FileContentCache>(paths_.database + ".content");
  std::shared_ptr<ContentCache> host_cache_;
  Clock* engine_clock_ = nullptr;
  Brannic::ActivityObserver activity_observer_;
  std::shared_ptr<MetricsDelegate> metrics_;
  bool transport_blocks_loop_ = false;
  CurlHttpTransport::AnswerOrder answer_order_ = CurlHttpTransport::AnswerOrder::kHeadFirst;
  CurlHttpTransport::Preparer preparer_;
  sparrin::client::RequestObserver* request_observer_ = nullptr;
  sparrin::client::OAuth2AuthorizationFlow* refresh_flow_ = nullptr;
  std::unique_ptr<sparrin::client::HttpTransportErrorHandler> error_handler_;
  bool cloud_thread_ = true;
  bool without_content_cache_ = false;
  int64_t attempt_time_limit_ms_ = 0;
  std::unique_ptr<Thread> transport_ = std::make_unique<Thread>("transport", nullptr);
  CurlHttpTransport* curl_ = nullptr;
  std::shared_ptr<CloudDataSource> cloud_;
  std::shared_ptr<SqliteStoreImpl> store_;
  std::shared_ptr<Brannic> client_;
};

}  // namespace brannic::testing
