// The retry wrapper driven by hand: a scripted task that fails as told, a manual runner whose
// delays the test checks and then lets pass on a fake clock, and a real notifier taken offline
// and back. Shutdown is the pool being cleared while the wrapper waits.
#include "client/sync/sync_engine_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/network_change_notifier.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/manual_task_runner.h"
#include "testing/filesync/recording_metrics_delegate.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using testing::FakeClock;
using testing::ManualTaskRunner;
using testing::RecordingMetricsDelegate;
using testing::ScopedLogCapture;

// What every copy of a scripted task shares: the statuses of successive runs (the last one
// repeats) and what the copies saw.
struct Script {
  std::vector<Status> statuses;
  int runs = 0;
  int clones = 0;
  int copies_with_callback = 0;
  const SyncTask* merged_with = nullptr;
  const SyncTask* merged_when_running_with = nullptr;
};

// Ends each run from a task posted to the runner, as real tasks do.
class ScriptedTask : public SyncTask {
 public:
  ScriptedTask(Script* script, ManualTaskRunner* runner, bool copyable)
      : name_("poll-FetchTask"), script_(script), runner_(runner), copyable_(copyable) {}

  std::unique_ptr<SyncTask> Clone() const override {
    if (!copyable_) return nullptr;
    ++script_->clones;
    return std::make_unique<ScriptedTask>(script_, runner_, true);
  }
  void SetStateChangeCallback(Closure callback) override {
    if (callback) ++script_->copies_with_callback;
  }
  void Run(Done done) override {
    const size_t index = std::min<size_t>(script_->runs, script_->statuses.size() - 1);
    const Status status = script_->statuses[index];
    ++script_->runs;
    runner_->PostDelayedTask(0, [done, status] {
      SyncTaskResult result(status);
      result.fetched_change_count = 7;
      done(std::move(result));
    });
  }
  const SyncTaskName& name() const override { return name_; }
  bool Merge(const SyncTask& other) override {
    script_->merged_with = &other;
    return false;
  }
  bool MergeWhenRunning(const SyncTask& other) override {
    script_->merged_when_running_with = &other;
    return false;
  }

 private:
  SyncTaskName name_;
  Script* script_;
  ManualTaskRunner* runner_;
  bool copyable_;
};

class SyncEngineTaskTest : public ::testing::Test {
 protected:
  static SyncEngineTask::Settings Settings(bool retry_when_online, int32_t max_retries = 50) {
    SyncEngineTask::Settings settings;
    settings.retry_when_online = retry_when_online;
    settings.max_retries = max_retries;
    settings.backoff_multiplier = 2;
    settings.initial_delay_ms = 1000;
    settings.max_delay_ms = 60000;
    return settings;
  }

  std::unique_ptr<SyncEngineTask> Wrap(SyncEngineTask::Settings settings, bool copyable = true) {
    return std::make_unique<SyncEngineTask>(
        std::make_unique<ScriptedTask>(&script_, &runner_, copyable), settings, &notifier_,
        &runner_, &pool_, &metrics_, &clock_);
  }

  void Start(SyncEngineTask* task) {
    task->Run([this](SyncTaskResult result) {
      ++done_calls_;
      result_ = std::move(result);
    });
  }

  // Runs posted work in order, letting each delay pass first, until the wrapper has answered or
  // nothing is left.
  void RunToEnd() {
    while (done_calls_ == 0 && !runner_.posted.empty()) {
      const uint32_t delay = runner_.posted.front().first;
      if (delay > 0) {
        delays_.push_back(delay);
        clock_.AdvanceMillis(delay);
      }
      runner_.RunNext();
    }
  }

  // Runs what is due without letting any time pass.
  void RunImmediate() {
    while (!runner_.posted.empty() && runner_.posted.front().first == 0) runner_.RunNext();
  }

  ScopedLogCapture log_;
  FakeClock clock_;
  ManualTaskRunner runner_;
  NetworkChangeNotifier notifier_;
  RecordingMetricsDelegate metrics_;
  ExecutionContextPool pool_;
  Script script_;
  std::vector<uint32_t> delays_;
  int done_calls_ = 0;
  SyncTaskResult result_{GENERIC_ERROR};
};

TEST_F(SyncEngineTaskTest, TemporaryFailuresRetryFiftyTimesWithGrowingDelays) {
  script_.statuses = {TEMPORARILY_UNAVAILABLE};
  std::unique_ptr<SyncEngineTask> task = Wrap(Settings(false));
  Start(task.get());
  RunToEnd();

  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(result_.status, TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(result_.fetched_change_count, 7) << "the last run's result is handed on";
  EXPECT_EQ(script_.runs, 51);
  std::vector<uint32_t> expected;
  for (int64_t delay = 1000; expected.size() < 50; delay = std::min<int64_t>(delay * 2, 60000)) {
    expected.push_back(static_cast<uint32_t>(delay));
  }
  EXPECT_EQ(delays_, expected);
  EXPECT_TRUE(log_.sink().Contains("Retrying poll-FetchTask in 1000 ms"));
  EXPECT_TRUE(log_.sink().Contains("Retrying poll-FetchTask in 60000 ms"));
}

// Which failures wait, back off or end, by status, flag and connectivity.
TEST_F(SyncEngineTaskTest, EachFailureEndsBacksOffOrWaitsForTheNetwork) {
  struct Case {
    const char* name;
    std::vector<Status> statuses;
    bool retry_when_online;
    bool offline;
    int runs;
    Status final_status;
    std::vector<uint32_t> delays;
    int clones;
  };
  const std::vector<Case> cases = {
      {"success at once", {SUCCESS}, true, true, 1, SUCCESS, {}, 1},
      {"other failure ends", {GENERIC_ERROR}, false, false, 1, GENERIC_ERROR, {}, 1},
      {"cancelled ends", {CANCELLED}, true, true, 1, CANCELLED, {}, 1},
      {"offline without the flag backs off",
       {UNAVAILABLE_WHILE_OFFLINE, SUCCESS},
       false,
       true,
       2,
       SUCCESS,
       {1000},
       2},
      {"offline while the notifier says online backs off",
       {UNAVAILABLE_WHILE_OFFLINE, SUCCESS},
       true,
       false,
       2,
       SUCCESS,
       {1000},
       2},
      {"temporary failure backs off even offline",
       {TEMPORARILY_UNAVAILABLE, TEMPORARILY_UNAVAILABLE, SUCCESS},
       true,
       true,
       3,
       SUCCESS,
       {1000, 2000},
       3},
      // Nobody brings the network back: the wait ends after the longest back-off delay.
      {"offline wait times out",
       {UNAVAILABLE_WHILE_OFFLINE, SUCCESS},
       true,
       true,
       2,
       SUCCESS,
       {60000},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script();
    script_.statuses = c.statuses;
    delays_.clear();
    done_calls_ = 0;
    notifier_.OnNetworkStatusChange(!c.offline);
    std::unique_ptr<SyncEngineTask> task = Wrap(Settings(c.retry_when_online));
    Start(task.get());
    RunToEnd();
    EXPECT_EQ(done_calls_, 1);
    EXPECT_EQ(result_.status, c.final_status);
    EXPECT_EQ(task->last_status(), c.final_status);
    EXPECT_EQ(script_.runs, c.runs);
    EXPECT_EQ(delays_, c.delays);
    EXPECT_EQ(script_.clones, c.clones) << "one prototype, then one copy per retry";
  }
}

TEST_F(SyncEngineTaskTest, OfflineFailureWaitsForTheNetworkWithTheCountBackAtZero) {
  // Two retries allowed: the wait for the network must reset the count, or the second
  // temporary failure would end the task.
  script_.statuses = {UNAVAILABLE_WHILE_OFFLINE, TEMPORARILY_UNAVAILABLE, TEMPORARILY_UNAVAILABLE,
                      SUCCESS};
  notifier_.OnNetworkStatusChange(false);
  std::unique_ptr<SyncEngineTask> task = Wrap(Settings(true, 2));
  Start(task.get());
  RunImmediate();

  EXPECT_TRUE(log_.sink().Contains("Retrying poll-FetchTask when online"));
  EXPECT_EQ(script_.runs, 1);
  ASSERT_EQ(runner_.posted.size(), 1u) << "only the time-out of the wait is pending";
  EXPECT_EQ(runner_.posted.front().first, 60000u);

  notifier_.OnNetworkStatusChange(true);
  EXPECT_EQ(script_.runs, 2) << "the retry starts when the network returns";
  // The wait's time-out fires later and must not resume anything.
  ASSERT_EQ(runner_.posted.front().first, 60000u);
  runner_.RunNext();
  EXPECT_EQ(script_.runs, 2);
  RunToEnd();
  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(result_.status, SUCCESS);
  EXPECT_EQ(script_.runs, 4);
  EXPECT_EQ(delays_, (std::vector<uint32_t>{1000, 2000}));
}

TEST_F(SyncEngineTaskTest, BackoffContinuesAfterAWaitForTheNetwork) {
  script_.statuses = {TEMPORARILY_UNAVAILABLE, UNAVAILABLE_WHILE_OFFLINE, TEMPORARILY_UNAVAILABLE,
                      SUCCESS};
  notifier_.OnNetworkStatusChange(false);
  std::unique_ptr<SyncEngineTask> task = Wrap(Settings(true));
  Start(task.get());
  RunImmediate();
  ASSERT_EQ(runner_.posted.front().first, 1000u);
  clock_.AdvanceMillis(1000);
  runner_.RunNext();
  RunImmediate();
  EXPECT_EQ(script_.runs, 2);
  notifier_.OnNetworkStatusChange(true);
  EXPECT_EQ(script_.runs, 3);
  runner_.RunNext();  // the wait's time-out, now idle
  RunImmediate();
  ASSERT_EQ(runner_.posted.size(), 1u);
  EXPECT_EQ(runner_.posted.front().first, 2000u) << "the back-off goes on from 1000 ms";
  RunToEnd();
  EXPECT_EQ(result_.status, SUCCESS);
  EXPECT_EQ(script_.runs, 4);
}

TEST_F(SyncEngineTaskTest, TaskWithoutCopyIsReportedAndRunsOnce) {
  metrics_.ExpectAssertions(1);
  script_.statuses = {TEMPORARILY_UNAVAILABLE};
  std::unique_ptr<SyncEngineTask> task = Wrap(Settings(false), /*copyable=*/false);
  Start(task.get());
  RunToEnd();
  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(result_.status, TEMPORARILY_UNAVAILABLE);
  EXPECT_EQ(script_.runs, 1);
  EXPECT_TRUE(log_.sink().Contains("Assertion failed: (prototype != nullptr)"));
}

// Shutdown clears the pool while the wrapper waits for one of its three reasons; whatever was
// still posted for it later finds nothing to resume.
TEST_F(SyncEngineTaskTest, ShutdownWhileWaitingEndsInterruptedWithoutAnswer) {
  struct Case {
    const char* name;
    std::vector<Status> statuses;
    bool retry_when_online;
    bool offline;
  };
  const std::vector<Case> cases = {
      {"waiting for the task", {SUCCESS}, false, false},
      {"waiting out a back-off", {TEMPORARILY_UNAVAILABLE}, false, false},
      {"waiting for the network", {UNAVAILABLE_WHILE_OFFLINE}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script();
    script_.statuses = c.statuses;
    done_calls_ = 0;
    notifier_.OnNetworkStatusChange(!c.offline);
    std::unique_ptr<SyncEngineTask> task = Wrap(Settings(c.retry_when_online));
    Start(task.get());
    if (c.statuses[0] != SUCCESS) RunImmediate();
    const int runs = script_.runs;

    pool_.Clear();
    EXPECT_EQ(task->last_status(), INTERRUPTED);
    notifier_.OnNetworkStatusChange(true);
    runner_.RunAll();
    runner_.RunAll();
    EXPECT_EQ(done_calls_, 0);
    EXPECT_EQ(script_.runs, runs) << "nothing runs after shutdown";
  }
}

TEST_F(SyncEngineTaskTest, SchedulingQuestionsReachTheWrappedTask) {
  Script other_script;
  SyncEngineTask other(std::make_unique<ScriptedTask>(&other_script, &runner_, true),
                       Settings(false), &notifier_, &runner_, &pool_, &metrics_, &clock_);
  script_.statuses = {TEMPORARILY_UNAVAILABLE, SUCCESS};
  std::unique_ptr<SyncEngineTask> task = Wrap(Settings(false));
  EXPECT_TRUE(task->IsRetryWrapper());
  EXPECT_EQ(task->Clone(), nullptr);
  EXPECT_EQ(task->name().name(), "poll-FetchTask");

  task->Merge(other);
  EXPECT_EQ(script_.merged_with, &other.wrapped()) << "a queued merge sees the wrapped task";
  task->MergeWhenRunning(other);
  EXPECT_EQ(script_.merged_when_running_with, &other);

  // The manager's callback reaches the first task and the copy that replaces it.
  task->SetStateChangeCallback([] {});
  Start(task.get());
  RunToEnd();
  EXPECT_EQ(result_.status, SUCCESS);
  EXPECT_EQ(script_.copies_with_callback, 2);
}

}  // namespace
}  // namespace brannic
