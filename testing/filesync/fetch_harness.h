// The engine's side of a fetch for tests, played with real parts until the engine exists: the
// fetch delegate queues a real merge task in a real task manager, the prefetcher's opens run a
// real open task, a real fetch-content task and a real close task, and the other delegates record
// what they are told. Built over a CloudStoreHarness: the real data source against the fake cloud,
// SQLite behind the asynchronous store, the file-backed cache and a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/sync/activity_reporter.h"
#include "client/sync/close_task.h"
#include "client/sync/content_context_impl.h"
#include "client/sync/content_prefetcher.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/fetch_content_task.h"
#include "client/sync/merge_task.h"
#include "client/sync/open_task.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/recording_engine_delegate.h"

namespace brannic::testing {

// Records each post's delay, lets the fake clock move by it, then runs the closure as soon as the
// engine's thread does: waits take their full time without the test sleeping.
class ClockAdvancingRunner : public TaskRunner {
 public:
  ClockAdvancingRunner(std::shared_ptr<TaskRunner> target, FakeClock* clock)
      : TaskRunner(nullptr), target_(std::move(target)), clock_(clock) {}
  void PostDelayedTask(uint32_t delay_ms, Closure closure) override {
    delays.push_back(delay_ms);
    FakeClock* clock = clock_;
    target_->PostDelayedTask(0, [clock, delay_ms, closure = std::move(closure)] {
      clock->AdvanceMillis(delay_ms);
      closure();
    });
  }
  // Posted from the engine's thread only.
  std::vector<uint32_t> delays;

 private:
  std::shared_ptr<TaskRunner> target_;
  FakeClock* clock_;
};

class RecordingDivergence : public DivergenceDelegate {
 public:
  void FetchDivergentItems(std::vector<std::string> items_to_fetch) override {
    calls.push_back(std::move(items_to_fetch));
  }
  std::vector<std::vector<std::string>> calls;
};

class NoBlockingPlatform : public PlatformInitializer {
 public:
  Status Initialize(const options::InitializeOptions&) override { return SUCCESS; }
};

// Requires: every call on the test's thread, which plays the engine's; the cloud store harness
// outlives this one and was started.
class FetchHarness : public FetchDelegate {
 public:
  explicit FetchHarness(CloudStoreHarness* cloud) : cloud_(cloud) {
    SyncStoreHarness& store = cloud->store();
    environment_.delegate = &delegate_;
    environment_.local_store = store.store();
    environment_.async_store = store.async_store();
    environment_.cloud_store = cloud->cloud_store();
    environment_.pool = store.pool();
    environment_.activity_reporter = &reporter_;
    environment_.metrics = &cloud->metrics();
    environment_.content_cache = Borrowed(&cloud->cache());
    environment_.task_runner = runner_;
    environment_.prefetcher = &prefetcher_;
    environment_.content_contexts = &contexts_;
    environment_.clock = &cloud->clock();
  }

  ~FetchHarness() override {
    // Tasks still queued go first; their answers find nothing to call.
    manager_.reset();
  }

  // Queues a real merge; the merge's status answers.
  void MergeFetchedItems(MergeTaskParams params, std::function<void(Status)> done) override {
    ++merges;
    merged_change_ids.push_back(params.largest_change_id);
    merged_team_change_ids.push_back(params.team_fenwel_change_ids);
    merged_resets.push_back(params.my_fenwel_reset);
    merged_reset_teams.emplace_back(params.reset_team_fenwel_ids.begin(),
                                    params.reset_team_fenwel_ids.end());
    merged_change_counts.push_back(params.changes.size());
    auto task =
        std::make_unique<MergeTaskImpl>(SyncTaskName(kMergeTaskName), SyncTaskName(kPushTaskName),
                                        environment_, &io_, &divergence_, std::move(params));
    manager_->AddTask(TaskManager::APPEND, std::move(task),
                      [this, done = std::move(done)](SyncTaskResult result) {
                        merge_statuses.push_back(result.status);
                        done(result.status);
                      });
  }

  // Queues `task` in the task manager and runs the engine's thread until it has answered.
  SyncTaskResult RunQueued(std::unique_ptr<SyncTask> task) {
    bool answered = false;
    SyncTaskResult result(UNKNOWN_STATUS);
    manager_->AddTask(TaskManager::APPEND, std::move(task), [&](SyncTaskResult answer) {
      answered = true;
      result = std::move(answer);
    });
    cloud_->RunUntil([&] { return answered; });
    cloud_->Drain();
    return result;
  }

  // Runs the engine's thread until every prefetch the merges scheduled has ended.
  void RunPrefetches() {
    cloud_->RunUntil(
        [&] { return prefetcher_.queue().running() == 0 && prefetcher_.queue().waiting() == 0; });
    cloud_->Drain();
  }

  SyncTaskEnvironment& environment() { return environment_; }
  TaskManagerImpl& manager() { return *manager_; }
  ElapsedTimer* timer() { return &timer_; }
  RecordingEngineDelegate& delegate() { return delegate_; }
  RecordingDivergence& divergence() { return divergence_; }
  ClockAdvancingRunner& runner() { return *runner_; }

  int merges = 0;
  std::vector<int64_t> merged_change_ids;
  std::vector<std::map<std::string, int64_t>> merged_team_change_ids;
  std::vector<bool> merged_resets;
  std::vector<std::set<std::string>> merged_reset_teams;
  std::vector<size_t> merged_change_counts;
  std::vector<Status> merge_statuses;
  // The prefetch opens' answers, and each prefetch's end (a fully cached item counts as done).
  std::vector<Status> open_statuses;
  std::vector<int64_t> prefetched_cache_ids;
  std::vector<Status> prefetch_statuses;

 private:
  // The engine's prefetch open: an open for prefetch, a download of the whole revision, a close.
  void PrefetchOpen(int64_t stable_id, int64_t download_id, std::function<void(Status)> done) {
    auto open = std::make_unique<OpenTaskImpl>(SyncTaskName(kOpenTaskName), OPEN_FOR_PREFETCH,
                                               stable_id, LocalContentEntry(), environment_);
    manager_->AddTask(
        TaskManager::APPEND, std::move(open),
        [this, download_id, done = std::move(done)](SyncTaskResult opened) {
          open_statuses.push_back(opened.status);
          if (opened.status == FILE_EXISTS) return Finish(SUCCESS, done);
          if (opened.status != SUCCESS || !opened.content_context) {
            return Finish(opened.status, done);
          }
          std::shared_ptr<ContentContextImpl> context = opened.content_context;
          prefetched_cache_ids.push_back(context->content_cache_id);
          auto flow = std::make_unique<FetchContentFlowImpl>(
              context.get(), ContentPrefetcher::kPrefetchMode, 0,
              context->revision_cloud_content_size, false, environment_.content_cache.get(),
              environment_.cloud_store, download_id, &reporter_, &delegate_, environment_.metrics,
              [](Status) {}, runner_, environment_.clock);
          auto fetch = std::make_unique<FetchContentTaskImpl>(
              SyncTaskName(kFetchContentTaskName), context, std::move(flow), environment_);
          // The close records the downloaded revision on the item.
          manager_->AddTask(
              TaskManager::APPEND, std::move(fetch), [this, context, done](SyncTaskResult fetched) {
                if (fetched.status != SUCCESS) return Finish(fetched.status, done);
                auto close = std::make_unique<CloseTaskImpl>(SyncTaskName(kCloseTaskName), context,
                                                             environment_);
                manager_->AddTask(
                    TaskManager::APPEND, std::move(close),
                    [this, done](SyncTaskResult closed) { Finish(closed.status, done); });
              });
        });
  }

  void Finish(Status status, const std::function<void(Status)>& done) {
    prefetch_statuses.push_back(status);
    done(status);
  }

  CloudStoreHarness* cloud_;
  RecordingEngineDelegate delegate_;
  RecordingDivergence divergence_;
  ActivityReporter reporter_{&delegate_, &cloud_->cache()};
  ContentContextCache contexts_{&cloud_->metrics()};
  BlockingIoRunnerHolder io_{std::make_shared<NoBlockingPlatform>(), nullptr};
  std::shared_ptr<ClockAdvancingRunner> runner_ =
      std::make_shared<ClockAdvancingRunner>(cloud_->store().runner(), &cloud_->clock());
  ElapsedTimer timer_{&cloud_->clock()};
  ContentPrefetcher prefetcher_{
      &reporter_,
      &cloud_->cache(),
      cloud_->store().store(),
      [this](int64_t stable_id, int64_t download_id, std::function<void(Status)> done) {
        PrefetchOpen(stable_id, download_id, std::move(done));
      },
      ThrottledRequestQueue::kDefaultMaxRunning,
      ThrottledRequestQueue::kDefaultMaxQueueAgeMs,
      &cloud_->clock()};
  SyncTaskEnvironment environment_;
  // The manager's ten-minute report never runs here.
  ManualTaskRunner report_runner_;
  std::unique_ptr<TaskManagerImpl> manager_ =
      std::make_unique<TaskManagerImpl>(MakeEngineTaskConflictTable(), &report_runner_, nullptr,
                                        &cloud_->metrics(), &cloud_->clock());
};

}  // namespace brannic::testing
