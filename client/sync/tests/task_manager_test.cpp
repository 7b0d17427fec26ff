// The task manager with test tasks and the engine's conflict table: ids, the three placement
// modes and merging, who waits for whom, the fetch that waits inside its run for the merge it
// queued, tasks outside the table, and the long-lived report.
#include "client/sync/task_manager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/tests/test_support.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using State = SyncTask::State;

// What the test tasks did, by tag.
struct Journal {
  std::vector<std::string> started;
  std::vector<std::string> destroyed;
  std::map<std::string, std::vector<Status>> results;
};

// Runs until the test finishes it; merges another task of its name when told to.
class TestTask : public SyncTask {
 public:
  TestTask(const char* name, std::string tag, Journal* journal)
      : name_(name), tag_(std::move(tag)), journal_(journal) {}
  ~TestTask() override { journal_->destroyed.push_back(tag_); }

  void Run(Done done) override {
    journal_->started.push_back(tag_);
    done_ = std::move(done);
  }
  const SyncTaskName& name() const override { return name_; }
  bool Merge(const SyncTask& other) override { return merges_queued && other.name() == name_; }
  bool MergeWhenRunning(const SyncTask& other) override {
    return merges_running && other.name() == name_;
  }
  bool CanRunConcurrentlyWith(const SyncTask& other, State) const override {
    return runs_beside != nullptr && other.name() == SyncTaskName(runs_beside);
  }
  void SetStateChangeCallback(Closure callback) override { state_changed = std::move(callback); }
  void AppendTraceArguments(TraceArguments* arguments) const override {
    arguments->emplace_back("tag", tag_);
  }

  // The manager destroys the task inside `done`, so nothing of it is touched afterwards.
  void Finish(Status status) {
    Done done = std::move(done_);
    done(SyncTaskResult(status));
  }

  bool merges_queued = false;
  bool merges_running = false;
  const char* runs_beside = nullptr;
  Closure state_changed;

 private:
  SyncTaskName name_;
  std::string tag_;
  Journal* journal_;
  Done done_;
};

class TaskManagerTest : public ::testing::Test {
 protected:
  // Adds a task tagged `tag`; its adder records every result under the tag.
  TestTask* Add(TaskManager::AddMode mode, const char* name, const std::string& tag,
                bool merges_queued = false) {
    auto task = std::make_unique<TestTask>(name, tag, &journal_);
    task->merges_queued = merges_queued;
    TestTask* raw = task.get();
    tasks_[tag] = raw;
    manager_.AddTask(mode, std::move(task), [this, tag](SyncTaskResult result) {
      journal_.results[tag].push_back(result.status);
    });
    return raw;
  }
  std::vector<int64_t> Ids() const {
    std::vector<int64_t> ids;
    for (const auto& entry : manager_.Snapshot()) ids.push_back(entry.first);
    return ids;
  }
  std::vector<State> States() const {
    std::vector<State> states;
    for (const auto& entry : manager_.Snapshot()) states.push_back(entry.second);
    return states;
  }
  using Strings = std::vector<std::string>;

  testing::FakeClock clock_;
  testing::ManualTaskRunner runner_;
  testing::CheckCountingMetrics metrics_;
  Journal journal_;
  std::map<std::string, TestTask*> tasks_;
  TaskManagerImpl manager_{MakeEngineTaskConflictTable(), &runner_, nullptr, &metrics_, &clock_};
};

TEST_F(TaskManagerTest, IdsStartAtOneAndAppendMergesIntoTheLastEntryOnly) {
  Add(TaskManager::APPEND, kInitTaskName, "init");
  Add(TaskManager::APPEND, kCommitTaskName, "commit 1", true);
  // The last entry merges its equal; the merged task never runs and is destroyed at once.
  Add(TaskManager::APPEND, kCommitTaskName, "commit 2");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(journal_.destroyed, Strings{"commit 2"});
  // Not the last entry any more: no merge, although "commit 1" would accept.
  Add(TaskManager::APPEND, kOpenTaskName, "open");
  Add(TaskManager::APPEND, kCommitTaskName, "commit 3");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2, 4, 5}));

  tasks_["init"]->Finish(SUCCESS);
  EXPECT_EQ(journal_.started, (Strings{"init", "commit 1"}));
  tasks_["commit 1"]->Finish(DATABASE_ERROR);
  EXPECT_EQ(journal_.results["commit 1"], std::vector<Status>{DATABASE_ERROR});
  EXPECT_EQ(journal_.results["commit 2"], std::vector<Status>{CANCELLED});
  EXPECT_EQ(Ids(), (std::vector<int64_t>{4, 5}));
  EXPECT_EQ(States(), (std::vector<State>{SyncTask::RUNNING, SyncTask::WAITING}));
  // Ids are never reused.
  Add(TaskManager::APPEND, kFetchThumbnailTaskName, "thumb");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{4, 5, 6}));
}

TEST_F(TaskManagerTest, CoalesceTriesFromTheLastEntryBackAndRunningOnesOnlyWhenTheyAgree) {
  Add(TaskManager::APPEND, kInitTaskName, "init");
  Add(TaskManager::COALESCE, kPollFetchTaskName, "fetch 1");
  Add(TaskManager::APPEND, kCommitTaskName, "commit");
  Add(TaskManager::COALESCE, kPollFetchTaskName, "fetch 2", true);
  tasks_["fetch 1"]->merges_queued = true;
  // Both waiting fetches would take it; the later one, found first from the back, does.
  Add(TaskManager::COALESCE, kPollFetchTaskName, "fetch 3");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2, 3, 4}));
  tasks_["init"]->Finish(SUCCESS);
  // fetch 1 runs beside the commit (neither row names the other); fetch 2 waits for fetch 1.
  EXPECT_EQ(journal_.started, (Strings{"init", "fetch 1", "commit"}));
  tasks_["fetch 1"]->Finish(SUCCESS);
  tasks_["fetch 2"]->Finish(PARTIAL_RESULTS);
  EXPECT_EQ(journal_.results["fetch 2"], std::vector<Status>{PARTIAL_RESULTS});
  EXPECT_EQ(journal_.results["fetch 3"], std::vector<Status>{CANCELLED});
  EXPECT_EQ(journal_.results["fetch 1"], std::vector<Status>{SUCCESS});
  tasks_["commit"]->Finish(SUCCESS);

  // A running task is asked only MergeWhenRunning.
  TestTask* running = Add(TaskManager::COALESCE, kPushTaskName, "push 1", true);
  EXPECT_EQ(States(), std::vector<State>{SyncTask::RUNNING});
  Add(TaskManager::COALESCE, kPushTaskName, "push 2");
  EXPECT_EQ(manager_.size(), 2u);
  running->merges_running = true;
  Add(TaskManager::COALESCE, kPushTaskName, "push 3");
  EXPECT_EQ(manager_.size(), 2u);
  running->Finish(SUCCESS);
  EXPECT_EQ(journal_.results["push 3"], std::vector<Status>{CANCELLED});
}

TEST_F(TaskManagerTest, ExpeditedGoesAfterTheRunningHeadAndItsRowDecidesTheWaits) {
  Add(TaskManager::APPEND, kCommitTaskName, "commit 1");
  Add(TaskManager::APPEND, kCommitTaskName, "commit 2");
  Add(TaskManager::APPEND, kOpenTaskName, "open");
  // No merge task queued: the new one goes right after the running commit.
  Add(TaskManager::EXPEDITED, kMergeTaskName, "merge 1");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 4, 2, 3}));
  // A second one goes after the first of its name.
  Add(TaskManager::EXPEDITED, kMergeTaskName, "merge 2");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 4, 5, 2, 3}));
  EXPECT_EQ(journal_.started, Strings{"commit 1"});

  tasks_["commit 1"]->Finish(SUCCESS);
  // The commit queued later waits for the expedited merges its row names.
  EXPECT_EQ(journal_.started, (Strings{"commit 1", "merge 1"}));
  tasks_["merge 1"]->Finish(SUCCESS);
  EXPECT_EQ(journal_.started, (Strings{"commit 1", "merge 1", "merge 2"}));
  tasks_["merge 2"]->Finish(SUCCESS);
  EXPECT_EQ(journal_.started, (Strings{"commit 1", "merge 1", "merge 2", "commit 2"}));

  // Before the waiting open, after the running commit it waits for.
  Add(TaskManager::EXPEDITED, kPessimisticTaskName, "pessimistic");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 6, 3}));
  tasks_["commit 2"]->Finish(SUCCESS);
  EXPECT_EQ(journal_.started,
            (Strings{"commit 1", "merge 1", "merge 2", "commit 2", "open", "pessimistic"}));
  // With only running tasks queued, an expedited task goes to the end and waits for the
  // running ones its row names.
  Add(TaskManager::EXPEDITED, kMergeTaskName, "merge 3");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{6, 3, 7}));
  EXPECT_EQ(States().back(), SyncTask::WAITING);
  tasks_["pessimistic"]->Finish(SUCCESS);
  tasks_["open"]->Finish(SUCCESS);
  EXPECT_EQ(journal_.started.back(), "merge 3");
}

TEST_F(TaskManagerTest, ATaskWaitsOnlyForTheEarlierTasksItsRowNames) {
  struct Case {
    const char* running;
    const char* added;
    bool waits;
  } const cases[] = {
      {kReadContentTaskName, kCloseTaskName, true}, {kCloseTaskName, kInitTaskName, false},
      {kInitTaskName, kCloseTaskName, false},  // Close lists neither Init nor ResetMerge
      {kPushTaskName, kPollFetchTaskName, false},   {kPollFetchTaskName, kPushTaskName, false},
      {kCommitTaskName, kPushTaskName, true},       {kMergeTaskName, kFetchThumbnailTaskName, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " then " + c.added);
    Journal journal;
    TaskManagerImpl manager(MakeEngineTaskConflictTable(), &runner_, nullptr, &metrics_, &clock_);
    auto first = std::make_unique<TestTask>(c.running, "first", &journal);
    TestTask* running = first.get();
    manager.AddTask(TaskManager::APPEND, std::move(first), [](SyncTaskResult) {});
    manager.AddTask(TaskManager::APPEND, std::make_unique<TestTask>(c.added, "second", &journal),
                    [](SyncTaskResult) {});
    EXPECT_EQ(journal.started.size(), c.waits ? 1u : 2u);
    // A blocked task starts in the completion that finishes its blocker.
    running->Finish(SUCCESS);
    EXPECT_EQ(journal.started, (Strings{"first", "second"}));
  }
}

TEST_F(TaskManagerTest, RunningBesideABlockerNeedsTheTasksConsentAndStateChangesStartWaiters) {
  TestTask* fetch = Add(TaskManager::COALESCE, kFetchContentTaskName, "fetch content");
  auto read = std::make_unique<TestTask>(kReadContentTaskName, "read", &journal_);
  TestTask* reader = read.get();
  manager_.AddTask(TaskManager::APPEND, std::move(read), [](SyncTaskResult) {});
  EXPECT_EQ(journal_.started, Strings{"fetch content"});
  // The read would now agree; the fetch tells the manager its state changed.
  reader->runs_beside = kFetchContentTaskName;
  ASSERT_TRUE(fetch->state_changed);
  fetch->state_changed();
  EXPECT_EQ(journal_.started, (Strings{"fetch content", "read"}));
  fetch->Finish(SUCCESS);
  reader->Finish(SUCCESS);
  EXPECT_EQ(manager_.size(), 0u);
}

TEST_F(TaskManagerTest, TasksOutsideTheTableRunAsAppendedTasksThatWaitForNothing) {
  Add(TaskManager::APPEND, kCommitTaskName, "commit");
  metrics_.failed_checks.clear();
  Add(static_cast<TaskManager::AddMode>(7), kCommitTaskName, "bad mode");
  EXPECT_EQ(metrics_.failed_checks, Strings{"AddTask"});
  Add(TaskManager::EXPEDITED, "NoSuchTask", "no row");
  EXPECT_EQ(metrics_.failed_checks, (Strings{"AddTask", "AddTask"}));
  // The bad mode was appended (waiting for the commit), the unknown task runs at once.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(journal_.started, (Strings{"commit", "no row"}));
}

TEST_F(TaskManagerTest, LongLivedTasksAreReportedFromTenMinutesOn) {
  testing::ScopedLogCapture capture(INFO);
  Add(TaskManager::APPEND, kInitTaskName, "init");
  Add(TaskManager::APPEND, kCommitTaskName, "commit");
  ASSERT_EQ(runner_.posted.size(), 2u);  // the first report now, then the repeating one
  EXPECT_EQ(runner_.RunNext(), 0u);
  clock_.AdvanceMillis(TaskManagerImpl::kLongLivedMs - 1);
  EXPECT_EQ(runner_.RunNext(), 600000u);
  EXPECT_FALSE(capture.sink().Contains("Long-lived"));
  clock_.AdvanceMillis(1);
  runner_.RunNext();
  std::vector<std::string> reports;
  for (const auto& line : capture.sink().lines()) {
    if (line.text.find("Long-lived") != std::string::npos) reports.push_back(line.text);
  }
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("task id: 1, task name: InitTask, task state enum value: 1, task "
                            "lifetime: 10 minutes"),
            std::string::npos)
      << reports[0];
  EXPECT_NE(reports[1].find("task id: 2, task name: CommitTask, task state enum value: 0"),
            std::string::npos)
      << reports[1];
}

TEST_F(TaskManagerTest, DestroyingTheManagerCallsNoCallbackAndLateCompletionsDoNothing) {
  Journal journal;
  {
    TaskManagerImpl manager(MakeEngineTaskConflictTable(), &runner_, nullptr, &metrics_, &clock_);
    auto task = std::make_unique<TestTask>(kInitTaskName, "init", &journal);
    manager.AddTask(TaskManager::APPEND, std::move(task),
                    [&](SyncTaskResult) { journal.results["init"].push_back(SUCCESS); });
  }
  EXPECT_EQ(journal.destroyed, Strings{"init"});
  EXPECT_TRUE(journal.results.empty());
  runner_.RunAll();  // the timer's queued reports find the manager gone
}

TEST_F(TaskManagerTest, EachTaskIsTracedWaitingRunningAndWholeOnlyFromLevelZero) {
  for (int32_t min_level : {0, 1}) {
    SCOPED_TRACE(min_level);
    auto sink = std::make_shared<testing::CapturingTraceSink>();
    TraceRecorder recorder(sink, min_level, false, &clock_);
    Journal journal;
    TestTask* init = nullptr;
    {
      TaskManagerImpl manager(MakeEngineTaskConflictTable(), &runner_, &recorder, &metrics_,
                              &clock_);
      auto first = std::make_unique<TestTask>(kInitTaskName, "init", &journal);
      init = first.get();
      manager.AddTask(TaskManager::APPEND, std::move(first), [](SyncTaskResult) {});
      manager.AddTask(TaskManager::APPEND,
                      std::make_unique<TestTask>(kCommitTaskName, "commit", &journal),
                      [](SyncTaskResult) {});
      init->Finish(SUCCESS);
    }
    std::vector<std::string> trace;
    for (const TraceEvent& event : sink->events()) {
      std::string text = (event.phase() == TraceEvent::BEGIN ? "begin " : "end ") + event.name();
      for (const auto& argument : event.argument()) {
        text += " " + argument.name() + "=" + argument.value();
      }
      trace.push_back(text);
    }
    if (min_level > 0) {
      EXPECT_TRUE(trace.empty());
      continue;
    }
    // Ends carry no name of their own here; the begins say which span each is.
    std::vector<std::string> begins;
    for (const std::string& line : trace) {
      if (line.rfind("begin ", 0) == 0) begins.push_back(line);
    }
    EXPECT_EQ(begins,
              (Strings{"begin InitTask tag=init task_id=1", "begin Idle InitTask task_id=1",
                       "begin Run InitTask task_id=1", "begin CommitTask tag=commit task_id=2",
                       "begin Idle CommitTask task_id=2", "begin Run CommitTask task_id=2"}));
    EXPECT_EQ(trace.size(), 12u);
  }
}

// Queues a merge from inside its run and waits there for the merge's answer.
class FetchAwaitingMerge : public SyncTask {
 public:
  FetchAwaitingMerge(TaskManager* manager, ExecutionContextPool* pool, Journal* journal)
      : name_(kPollFetchTaskName), manager_(manager), pool_(pool), journal_(journal) {}
  void Run(Done done) override {
    pool_->Run([this, done = std::move(done)](ExecutionContext* context) {
      auto merge = std::make_unique<TestTask>(kMergeTaskName, "merge", journal_);
      merge_ = merge.get();
      Status merged = INTERRUPTED;
      ExecutionContextToken token;
      manager_->AddTask(TaskManager::EXPEDITED, std::move(merge),
                        [&merged, &token, context](SyncTaskResult result) {
                          merged = result.status;
                          context->Resume(&token);
                        });
      context->Yield(&token);
      FinishTask(context, SyncTaskResult(merged), done);
    });
  }
  const SyncTaskName& name() const override { return name_; }
  TestTask* merge_ = nullptr;

 private:
  SyncTaskName name_;
  TaskManager* manager_;
  ExecutionContextPool* pool_;
  Journal* journal_;
};

TEST_F(TaskManagerTest, AFetchWaitingInsideItsRunForTheMergeItQueuedFinishes) {
  ExecutionContextPool pool;
  Add(TaskManager::APPEND, kCommitTaskName, "commit");
  auto fetch = std::make_unique<FetchAwaitingMerge>(&manager_, &pool, &journal_);
  FetchAwaitingMerge* fetcher = fetch.get();
  Status fetched = INTERRUPTED;
  manager_.AddTask(TaskManager::COALESCE, std::move(fetch),
                   [&](SyncTaskResult result) { fetched = result.status; });
  // The merge waits only for the commit; the running fetch is not in its row.
  ASSERT_NE(fetcher->merge_, nullptr);
  EXPECT_EQ(journal_.started, Strings{"commit"});
  tasks_["commit"]->Finish(SUCCESS);
  EXPECT_EQ(journal_.started, (Strings{"commit", "merge"}));
  fetcher->merge_->Finish(PARTIAL_RESULTS);
  EXPECT_EQ(fetched, PARTIAL_RESULTS);
  EXPECT_EQ(manager_.size(), 0u);
}

}  // namespace
}  // namespace brannic
