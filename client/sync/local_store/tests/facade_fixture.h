// The store facade over the real asynchronous store and a real SQLite file, with an engine
// thread on which every call is entered and flows run in execution contexts.
#pragma once

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/async_local_store/async_local_store.h"
#include "client/sync/local_store/local_store.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {

using Handle = std::unique_ptr<LocalStore::Transaction>;

class RecordingMetrics : public MetricsDelegate {
 public:
  void Attach(const Location&) override { ++attached; }
  void ReportAssertionFailure(const Location& location) override {
    reports.push_back(location.function);
  }
  int attached = 0;
  std::vector<std::string> reports;
};

// The main store, counting the title lookups that the facade makes on the worker thread.
class CountingStore : public SqliteStoreImpl {
 public:
  using SqliteStoreImpl::SqliteStoreImpl;
  Status CheckLocalFileNameExists(int64_t own_stable_id, const std::string& local_title,
                                  const std::vector<int64_t>& parent_stable_ids,
                                  bool* exists) override {
    ++title_checks;
    return SqliteStoreImpl::CheckLocalFileNameExists(own_stable_id, local_title, parent_stable_ids,
                                                     exists);
  }
  Status GetAllLocalTitlesByParent(LocalTitlesByParent* out) override {
    ++title_prefetches;
    if (fail_prefetch) return DATABASE_ERROR;
    return SqliteStoreImpl::GetAllLocalTitlesByParent(out);
  }
  std::atomic<int> title_checks{0};
  std::atomic<int> title_prefetches{0};
  std::atomic<bool> fail_prefetch{false};
};

// Titles are the item's title, numbered " (n)" when taken.
class TitleDelegate : public testing::RecordingPlatformDelegate {
 public:
  std::string MakeLocalTitle(const fenwel::ds::Item& item, int number) override {
    if (item.title().empty()) return std::string();
    return number == 0 ? item.title() : item.title() + " (" + std::to_string(number) + ")";
  }
  bool IsValidLocalTitle(const std::string& title) override { return title != "bad"; }
};

class FacadeTest : public ::testing::Test {
 protected:
  // Tests that need other options change them before the store starts.
  virtual void Configure(options::InitializeOptions* /*options*/) {}

  void SetUp() override {
    options_.set_database_path(dir_.File("store.db"));
    options_.set_schema_group(options::FS);
    Configure(&options_);
    main_ = std::make_shared<CountingStore>("", nullptr, nullptr, nullptr,
                                            std::make_shared<TeamFenwelCache>());
    std::promise<Status> started;
    OnEngine([&] {
      pool_ = std::make_unique<ExecutionContextPool>();
      async_ =
          std::make_shared<AsyncLocalStore>(engine_.task_runner(), main_, pool_.get(), nullptr);
      async_->Initialize(options_, {}, &delegate_, 0, [&](Status s) { started.set_value(s); });
    });
    ASSERT_EQ(started.get_future().get(), SUCCESS);
    OnEngine([&] {
      facade_ = std::make_unique<LocalStore>(delegate_.get(), engine_.task_runner(), async_,
                                             nullptr, &metrics_);
      facade_->Initialize(options_, [this](const fenwel::ds::Item& item, bool pinned) {
        listened_.emplace_back(item.id(), pinned);
      });
    });
  }
  void TearDown() override {
    OnEngine([&] {
      facade_.reset();
      pool_.reset();
      if (async_) async_->Shutdown();
      async_.reset();
    });
    Flush();
  }

  void OnEngine(std::function<void()> fn) {
    std::promise<void> done;
    engine_.PostTask(Location("OnEngine", "test", __LINE__), [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Drains chains of engine -> store worker -> engine hops: each round waits for a task that
  // the engine posts behind everything queued on the worker, then for the engine itself.
  void Flush(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
      std::promise<void> worker;
      bool posted = false;
      OnEngine([&] {
        if (!async_) return;
        posted = true;
        async_->ScheduleWork(Location("Flush", "test", __LINE__), [&] { worker.set_value(); });
      });
      if (posted) worker.get_future().wait();
      OnEngine([] {});
    }
  }
  // Starts `body` as a flow in an execution context on the engine.
  void Flow(std::function<void(ExecutionContext*)> body) {
    OnEngine([&] { pool_->Run(body); });
  }

  Thread engine_{"engine", nullptr};
  testing::TempDir dir_;
  options::InitializeOptions options_;
  PlatformDelegateHolder delegate_ = std::make_unique<TitleDelegate>();
  std::shared_ptr<CountingStore> main_;
  std::vector<std::pair<std::string, bool>> listened_;
  RecordingMetrics metrics_;
  std::unique_ptr<ExecutionContextPool> pool_;
  std::shared_ptr<AsyncLocalStore> async_;
  std::unique_ptr<LocalStore> facade_;
};

}  // namespace brannic
