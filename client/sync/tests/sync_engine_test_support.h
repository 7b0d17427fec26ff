// The sync engine as the client core runs it, for tests: a real SQLite store behind the
// asynchronous store, the real cloud data source over HTTPS to the fake cloud, file-backed
// caches, and the test's own thread as the engine's thread, whose delayed work waits for a fake
// clock. A trace sink records every task the engine queues, in order.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/blocking_io.h"
#include "client/base/thread.h"
#include "client/base/trace.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/network_change_notifier.h"
#include "client/common/structured_logger.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "client/proto/structured_log_records.h"
#include "client/sync/cloud_store.h"
#include "client/sync/sync_engine.h"
#include "client/sync/task_manager.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/curl_http_transport.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_engine_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/sync_store_harness.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

// Any thread may post; the test's thread runs what the fake clock says is due, earliest first and
// then in posting order. Nothing here waits for time, only for posts from other threads.
class FakeTimeRunner : public TaskRunner {
 public:
  explicit FakeTimeRunner(FakeClock* clock) : TaskRunner(nullptr), clock_(clock) {}

  void PostDelayedTask(uint32_t delay_ms, Closure closure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back({NowMs() + delay_ms, next_sequence_++, delay_ms, std::move(closure)});
    posted_.notify_all();
  }

  // Runs due closures until `done` holds, waiting for other threads' posts in between. A wait
  // that sees no post for a minute fails the test instead of hanging it.
  template <typename Predicate>
  bool RunUntil(Predicate done) {
    while (!done()) {
      Closure next;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, std::chrono::minutes(1), [this] { return HasDue(); })) {
          ADD_FAILURE() << "nothing became due";
          return false;
        }
        next = PopDue();
      }
      next();
    }
    return true;
  }
  // Runs what is due now, and what that posts without delay.
  void RunDue() {
    for (;;) {
      Closure next;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!HasDue()) return;
        next = PopDue();
      }
      next();
    }
  }
  void Advance(int64_t ms) {
    clock_->AdvanceMillis(ms);
    RunDue();
  }
  // The delays of the closures not yet run, in posting order.
  std::vector<uint32_t> PendingDelays() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> delays;
    for (const Entry& entry : tasks_) delays.push_back(entry.delay_ms);
    return delays;
  }

 private:
  struct Entry {
    int64_t due_ms;
    uint64_t sequence;
    uint32_t delay_ms;
    Closure closure;
  };
  int64_t NowMs() const { return clock_->MonotonicNanos() / 1000000; }
  bool HasDue() const {
    const int64_t now = NowMs();
    return std::any_of(tasks_.begin(), tasks_.end(),
                       [now](const Entry& entry) { return entry.due_ms <= now; });
  }
  Closure PopDue() {
    auto best = tasks_.end();
    const int64_t now = NowMs();
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
      if (it->due_ms > now) continue;
      if (best == tasks_.end() || it->due_ms < best->due_ms) best = it;
    }
    Closure closure = std::move(best->closure);
    tasks_.erase(best);
    return closure;
  }

  FakeClock* clock_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Entry> tasks_;
  uint64_t next_sequence_ = 0;
};

// Keeps the name of every span begun and ended, in order.
class RecordingTraceSink : public TraceSink {
 public:
  void RecordEvent(const TraceEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event.phase() == TraceEvent::NEW_THREAD) return;
    TraceEvent named = event;
    // An end names only its span's id.
    if (event.phase() == TraceEvent::BEGIN) names_[event.id()] = event.name();
    if (event.phase() == TraceEvent::END) named.set_name(names_[event.id()]);
    if (event.phase() == TraceEvent::BEGIN) begun_.push_back(event.name());
    events_.push_back(std::move(named));
  }
  void OnFieldEventBegin(int32_t, uint64_t) override {}
  void OnFieldEventEnd(int32_t, bool, uint64_t) override {}

  // How many spans named `name` were begun.
  int Begun(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(begun_.begin(), begun_.end(), name));
  }
  // The names of the spans begun after the end of the first span named `name`, in order.
  std::vector<std::string> BegunAfterEndOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> after;
    bool seen = false;
    for (const TraceEvent& event : events_) {
      if (seen && event.phase() == TraceEvent::BEGIN) after.push_back(event.name());
      if (!seen && event.phase() == TraceEvent::END && event.name() == name) seen = true;
    }
    return after;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> begun_;
  std::map<int64_t, std::string> names_;
  std::vector<TraceEvent> events_;
};

// A cloud store whose start fails, or never answers.
class FailingCloudStore : public CloudStoreImpl {
 public:
  FailingCloudStore(Status status, bool answers, CloudDataSource* source, LocalStore* store,
                    ExecutionContextPool* pool, MetricsDelegate* metrics, Clock* clock)
      : CloudStoreImpl(source, store, pool, metrics, clock), status_(status), answers_(answers) {}
  void Initialize(const options::InitializeOptions&, const std::set<fenwel::ds::ItemFieldSelector>&,
                  bool, std::shared_ptr<BlockingIoRunnerHolder>, std::shared_ptr<TaskRunner>,
                  std::shared_ptr<TaskRunner>, StatusCallback done) override {
    if (answers_) done(status_);
  }

 private:
  Status status_;
  bool answers_;
};

inline fenwel::ds::Item CloudFile(const std::string& id, const std::string& title) {
  fenwel::ds::Item item;
  item.set_id(id);
  item.set_title(title);
  item.set_mime_type("text/plain");
  item.set_owned_by_me(true);
  return item;
}

// Requires: a fake cloud that outlives the harness; every call on the test's thread.
class SyncEngineHarness {
 public:
  // `through_async_store` false gives the engine the SQLite store itself, as a client started
  // without the asynchronous store does.
  explicit SyncEngineHarness(FakeCloud* cloud,
                             SyncEngineImpl::CloudStoreFactory cloud_store_factory = nullptr,
                             bool through_async_store = true) {
    store_options_.set_database_path(dir_.File("store.db"));
    store_options_.set_schema_group(options::FS);
    sqlite_ = std::make_shared<FaultyStore>("", nullptr, nullptr, nullptr,
                                            std::make_shared<TeamFenwelCache>());
    if (through_async_store) {
      async_ = std::make_shared<AsyncLocalStore>(runner_, sqlite_, &store_pool_, nullptr);
    }
    LocalStoreInterface* store = async_ ? static_cast<LocalStoreInterface*>(async_.get())
                                        : static_cast<LocalStoreInterface*>(sqlite_.get());
    Status started = INTERRUPTED;
    bool answered = false;
    store->Initialize(store_options_, {}, &platform_holder_, 0, [&](Status status) {
      started = status;
      answered = true;
    });
    runner_->RunUntil([&] { return answered; });
    EXPECT_EQ(started, SUCCESS);

    fenwel_api::FenwelOptions fenwel_options;
    fenwel_options.set_backend_type(fenwel_api::CUSTOM);
    fenwel_options.set_custom_api_host(cloud->Url(""));
    fenwel_options.set_opaque_value_24(3);
    auto config = std::make_unique<sparrin::client::TransportConfig>();
    sparrin::client::TransportOptions transport_options = config->default_transport_options();
    transport_options.set_ca_certificates_path(cloud->ca_path());
    auto curl = std::make_unique<CurlHttpTransport>(transport_options);
    auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
    credential->set_access_token(FakeCloud::kToken);
    source_ = fenwel_api::MakeFenwelV2CloudStore(fenwel_options, std::move(config), std::move(curl),
                                                 std::move(credential), nullptr, nullptr);
    Status source_status = INTERRUPTED;
    source_->Initialize(store_options_, {}, false, Borrowed(&environment_), runner_,
                        transport_->task_runner(), [&](Status status) { source_status = status; });
    EXPECT_EQ(source_status, SUCCESS);

    std::shared_ptr<LocalStoreInterface> engine_store = async_;
    if (!async_) engine_store = sqlite_;
    engine_ = std::make_unique<SyncEngineImpl>(
        engine_store, source_.get(), &notifier_, runner_, Borrowed(&content_cache_),
        &thumbnail_cache_, &metrics_, &delegate_, Borrowed(&environment_), platform_holder_.get(),
        structured_logger_.get(), &tracer_, &clock_, std::move(cloud_store_factory));
  }

  ~SyncEngineHarness() {
    engine_.reset();
    structured_logger_.reset();
    source_->Shutdown();
    // Answers on their way from the transport and the store's worker.
    std::promise<void> hop;
    transport_->PostTask(Location("Drain", "client/sync/tests/sync_engine_test_support", 0),
                         [&] { hop.set_value(); });
    hop.get_future().get();
    bool reached = !async_;
    if (async_)
      async_->ScheduleWork(
          Location("Drain", "client/sync/tests/sync_engine_test_support", 0),
          [this, &reached] { runner_->PostDelayedTask(0, [&reached] { reached = true; }); });
    runner_->RunUntil([&] { return reached; });
    runner_->RunDue();
    transport_.reset();
    source_.reset();
    if (async_) async_->Shutdown();
    async_.reset();
    runner_->RunDue();
  }

  // Initializes the engine and runs its thread until the answer; the status answered.
  Status Initialize(const options::InitializeOptions& options) {
    Status answer = UNKNOWN_STATUS;
    bool answered = false;
    engine_->Initialize(options, [&](Status status) {
      answer = status;
      answered = true;
    });
    runner_->RunUntil([&] { return answered; });
    return answer;
  }

  // The options every test starts from: a store for the file-sync schema, no repeating push.
  options::InitializeOptions QuietOptions() const {
    options::InitializeOptions options = store_options_;
    options.set_disable_repeating_push(true);
    return options;
  }

  // Runs until every span begun has ended and nothing is due, i.e. the engine is idle.
  void RunUntilIdle() {
    runner_->RunUntil([this] { return engine_->task_manager()->size() == 0; });
    runner_->RunDue();
  }

  // Ends the engine, then reads what it wrote to the structured log.
  std::vector<StructuredLogEntry> EndAndReadStructuredLog() {
    engine_.reset();
    structured_logger_.reset();
    std::string bytes;
    if (FILE* file = fopen(structured_log_path_.c_str(), "rb")) {
      char buffer[4096];
      size_t count;
      while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, count);
      fclose(file);
    }
    std::vector<StructuredLogEntry> entries;
    EXPECT_TRUE(ReadStructuredLogRecords(bytes, &entries));
    return entries;
  }

  SyncEngineImpl& engine() { return *engine_; }
  FakeTimeRunner& runner() { return *runner_; }
  FakeClock& clock() { return clock_; }
  RecordingTraceSink& trace() { return *trace_sink_; }
  CapturingLogSink& logs() { return logs_.sink(); }
  CheckCountingMetrics& metrics() { return metrics_; }
  RecordingEngineDelegate& delegate() { return delegate_; }
  NetworkChangeNotifier& notifier() { return notifier_; }
  FaultyStore& sqlite() { return *sqlite_; }
  AsyncLocalStore& async_store() { return *async_; }

 private:
  FakeClock clock_;
  TempDir dir_;
  ScopedLogCapture logs_;
  std::shared_ptr<FakeTimeRunner> runner_ = std::make_shared<FakeTimeRunner>(&clock_);
  std::shared_ptr<RecordingTraceSink> trace_sink_ = std::make_shared<RecordingTraceSink>();
  TraceRecorder tracer_{trace_sink_, 0, false, &clock_};
  CheckCountingMetrics metrics_;
  PlatformDelegateHolder platform_holder_ = std::make_unique<PlainTitles>();
  options::InitializeOptions store_options_;
  ExecutionContextPool store_pool_;
  std::shared_ptr<FaultyStore> sqlite_;
  std::shared_ptr<AsyncLocalStore> async_;
  FileContentCache content_cache_;
  FileContentCache thumbnail_cache_;
  NetworkChangeNotifier notifier_;
  RecordingEngineDelegate delegate_;
  BlockingIoRunnerHolder environment_{nullptr, nullptr};
  std::unique_ptr<Thread> transport_ = std::make_unique<Thread>("transport", nullptr);
  std::shared_ptr<CloudDataSource> source_;
  std::string structured_log_path_ = dir_.File("structured.log");
  std::unique_ptr<StructuredLogger> structured_logger_ =
      std::make_unique<StructuredLogger>(structured_log_path_, 0, &clock_);
  std::unique_ptr<SyncEngineImpl> engine_;
};

}  // namespace brannic::testing
