// The sync tasks' store for tests: the store facade over a real SQLite file, either directly
// (the store answers inside the call) or through the asynchronous store (answers come from its
// worker thread). The test's own thread plays the engine's thread: it runs what is posted back,
// one closure at a time, so a test can stop a flow between any two answers. Begin and commit can
// be told to fail, and so can the pool of reserved cloud ids.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/common/async_local_store/async_local_store.h"
#include "client/common/sqlite_local_store.h"
#include "client/sync/local_store/local_store.h"
#include "testing/filesync/queued_task_runner.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {

enum class StoreAnswers { kInsideCall, kFromStoreThread };

inline const char* StoreAnswersName(StoreAnswers answers) {
  return answers == StoreAnswers::kInsideCall ? "InsideCall" : "FromStoreThread";
}

// The real store with failures to order.
class FaultyStore : public SqliteStoreImpl {
 public:
  using SqliteStoreImpl::SqliteStoreImpl;
  void BeginTransaction(Int64Callback done) override {
    ++begins;
    Status failure = static_cast<Status>(fail_begin.load());
    if (failure != SUCCESS) return done(failure, 0);
    SqliteStoreImpl::BeginTransaction(std::move(done));
  }
  // A failing commit rolls the store back, as a failed SQLite commit leaves nothing behind.
  void CommitTransaction(int64_t transaction_id, StatusCallback done) override {
    Status failure = static_cast<Status>(fail_commit.load());
    if (failure != SUCCESS && commits_to_pass.load() > 0) {
      --commits_to_pass;
      failure = SUCCESS;
    } else if (failure != SUCCESS && commits_to_fail.load() > 0 && --commits_to_fail == 0) {
      fail_commit = SUCCESS;
    }
    if (failure == SUCCESS) {
      return SqliteStoreImpl::CommitTransaction(transaction_id, [this, done](Status status) {
        std::function<void()> observer;
        {
          std::lock_guard<std::mutex> lock(observer_mutex_);
          observer = commit_observer_;
        }
        if (status == SUCCESS && observer) observer();
        done(status);
      });
    }
    SqliteStoreImpl::RollbackTransaction(transaction_id,
                                         [done, failure](Status) { done(failure); });
  }
  // A pool of reserved cloud ids that can be neither taken from nor filled.
  void TakePrefetchedCloudIds(int count,
                              std::function<void(Status, std::vector<std::string>)> done) override {
    Status failure = static_cast<Status>(fail_id_pool.load());
    if (failure != SUCCESS) return done(failure, {});
    SqliteStoreImpl::TakePrefetchedCloudIds(count, std::move(done));
  }
  void PersistPrefetchedCloudIds(std::vector<std::string> cloud_ids, StatusCallback done) override {
    Status failure = static_cast<Status>(fail_id_pool.load());
    if (failure != SUCCESS) return done(failure);
    SqliteStoreImpl::PersistPrefetchedCloudIds(std::move(cloud_ids), std::move(done));
  }
  std::atomic<int> fail_begin{SUCCESS};
  std::atomic<int> fail_commit{SUCCESS};
  std::atomic<int> fail_id_pool{SUCCESS};
  // Above 0: fail_commit holds for that many commits, then clears.
  std::atomic<int> commits_to_fail{0};
  // Commits that pass before fail_commit holds.
  std::atomic<int> commits_to_pass{0};
  std::atomic<int> begins{0};
  // Called after each commit that holds, before its caller hears of it: what the commit wrote
  // is already there for any other reader.
  void set_commit_observer(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(observer_mutex_);
    commit_observer_ = std::move(observer);
  }

 private:
  std::mutex observer_mutex_;
  std::function<void()> commit_observer_;
};

// Counts failed checks by site; the tests say which they expect.
class CheckCountingMetrics : public MetricsDelegate {
 public:
  void Attach(const Location&) override { ++attached; }
  void ReportAssertionFailure(const Location& location) override {
    failed_checks.push_back(location.function);
  }
  int attached = 0;
  std::vector<std::string> failed_checks;
};

class PlainTitles : public RecordingPlatformDelegate {
 public:
  std::string MakeLocalTitle(const fenwel::ds::Item& item, int number) override {
    if (item.title().empty()) return std::string();
    return number == 0 ? item.title() : item.title() + " (" + std::to_string(number) + ")";
  }
};

// A locally created text item: id "local-<stable id>", titled "note <stable id>".
inline fenwel::ds::Item MakeLocalItem(int64_t stable_id) {
  fenwel::ds::Item item;
  item.set_id("local-" + std::to_string(stable_id));
  item.set_stable_id(stable_id);
  item.set_title("note " + std::to_string(stable_id));
  item.set_mime_type("text/plain");
  return item;
}

class SyncStoreHarness {
 public:
  explicit SyncStoreHarness(StoreAnswers answers) : answers_(answers) {
    options_.set_database_path(dir_.File("store.db"));
    options_.set_schema_group(options::FS);
    sqlite_ = std::make_shared<FaultyStore>("", nullptr, nullptr, nullptr,
                                            std::make_shared<TeamFenwelCache>());
    Status started = INTERRUPTED;
    bool answered = false;
    std::shared_ptr<LocalStoreInterface> behind = sqlite_;
    if (answers == StoreAnswers::kFromStoreThread) {
      async_ = std::make_shared<AsyncLocalStore>(runner_, sqlite_, &store_pool_, nullptr);
      behind = async_;
    }
    behind->Initialize(options_, {}, &platform_, 0, [&](Status status) {
      started = status;
      answered = true;
    });
    runner_->RunUntil([&] { return answered; });
    init_status_ = started;
    facade_ = std::make_unique<LocalStore>(platform_.get(), runner_, behind, nullptr, &metrics_);
    facade_->Initialize(options_, nullptr);
  }

  ~SyncStoreHarness() {
    Drain();
    facade_.reset();
    pool_.reset();
    if (async_) async_->Shutdown();
    async_.reset();
    // Answers the worker posted while shutting down.
    while (runner_->queued() > 0) runner_->RunNext();
    if (answers_ == StoreAnswers::kInsideCall) sqlite_->Shutdown();
  }

  // Starts `body` in an execution context; returns when it first waits or has ended.
  void Start(std::function<void(ExecutionContext*)> body) { pool_->Run(std::move(body)); }
  // Runs posted answers until `done` holds.
  template <typename Predicate>
  void RunUntil(Predicate done) {
    runner_->RunUntil(done);
  }
  // Runs everything posted, including what the store's worker has still to answer.
  void Drain() {
    if (async_) {
      bool reached = false;
      async_->ScheduleWork(
          Location("Drain", "testing/filesync/sync_store_harness", 0),
          [this, &reached] { runner_->PostDelayedTask(0, [&reached] { reached = true; }); });
      runner_->RunUntil([&] { return reached; });
    }
    while (runner_->queued() > 0) runner_->RunNext();
  }
  // What the engine does at shutdown: the facade drops un-ended handles silently, then every
  // unfinished context is cancelled.
  void CancelAll() {
    facade_->SetShuttingDown();
    pool_.reset();
  }

  Status init_status() const { return init_status_; }
  StoreAnswers answers() const { return answers_; }
  LocalStore* store() { return facade_.get(); }
  AsyncLocalStore* async_store() { return async_.get(); }
  FaultyStore* sqlite() { return sqlite_.get(); }
  ExecutionContextPool* pool() { return pool_.get(); }
  const std::shared_ptr<QueuedTaskRunner>& runner() { return runner_; }
  CheckCountingMetrics& metrics() { return metrics_; }
  const options::InitializeOptions& options() const { return options_; }

 private:
  StoreAnswers answers_;
  TempDir dir_;
  options::InitializeOptions options_;
  PlatformDelegateHolder platform_ = std::make_unique<PlainTitles>();
  std::shared_ptr<QueuedTaskRunner> runner_ = std::make_shared<QueuedTaskRunner>();
  CheckCountingMetrics metrics_;
  ExecutionContextPool store_pool_;
  std::shared_ptr<FaultyStore> sqlite_;
  std::shared_ptr<AsyncLocalStore> async_;
  std::unique_ptr<ExecutionContextPool> pool_ = std::make_unique<ExecutionContextPool>();
  std::unique_ptr<LocalStore> facade_;
  Status init_status_ = INTERRUPTED;
};

}  // namespace brannic::testing
