/*
 * Drives the background-thread facade from the test thread, which plays the construction thread,
 * against a scripted core on the facade's own thread. A call goes from facade_ to TestCore, which
 * notes it in CoreLog and answers; the answer returns as a closure in LoopDelegate's queue and
 * runs only when a test pumps that queue through RunUntil or RunPending. Tests can therefore stop
 * the exchange at a chosen point, such as a shutdown with answers still queued. OnCore runs a
 * piece of test code on the core's thread, and Drain flushes earlier traffic by a round trip.
 */
#include "client/common/background_thread_brannic_decorator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/thread.h"
#include "client/base/trace.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/tests/scripted_cloud_source.h"
#include "client/sync/sync_engine.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/unsupported_brannic.h"

namespace brannic {
namespace {

using fenwel::ds::ItemQueryResponse;
using fenwel::ds::ListChangesResponse;

// Goes by the thread's name; a null Current counts as some other thread.
bool OnBrannicThread() {
  Thread* thread = Thread::Current();
  return thread != nullptr && thread->name() == "brannic_thread";
}

// The host: Execute queues closures that the test thread, the construction thread, runs.
class LoopDelegate : public PlatformDelegate {
 public:
  // Notes the calling thread instead of asserting it, so one comparison in the test shows both
  // that the call arrived once and where.
  Status Initialize(const options::InitializeOptions& options) override {
    std::lock_guard<std::mutex> lock(mutex_);
    initialized_on_test_thread.push_back(std::this_thread::get_id() == test_thread_);
    initialized_paths.push_back(options.database_path());
    return SUCCESS;
  }
  // The facade's hops to the construction thread carry no delay. A delayed closure of the core has
  // to wait on the core's side and must not turn up here.
  void Execute(uint32_t delay_ms, Closure closure) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(delay_ms, 0u);
    queue_.push_back(std::move(closure));
    wake_.notify_all();
  }
  // Counts the question before anything else, so online_asks tells whether the host was asked at
  // all, which the answer alone could not.
  bool IsOnline() override {
    ++online_asks;
    EXPECT_EQ(std::this_thread::get_id(), test_thread_);
    return online.load();
  }
  void ListenForNetworkStatusChange(std::function<void(bool)> callback) override {
    EXPECT_EQ(std::this_thread::get_id(), test_thread_);
    std::lock_guard<std::mutex> lock(mutex_);
    listener = std::move(callback);
  }
  // Has no thread check, unlike IsOnline: the facade may ask on either thread, and the atomic
  // covers both.
  bool IsBackgroundSyncingEnabled(LocalStore*) override { return syncing.load(); }

  // Runs queued closures on this thread until `done` holds; false after a generous deadline,
  // which only a hung facade reaches.
  bool RunUntil(const std::function<bool()>& done) {
    // Fixed once for the whole call, so the waits of all rounds share the 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      RunPending();
      if (done()) return true;
      std::unique_lock<std::mutex> lock(mutex_);
      // A closure that came in after RunPending makes the queue non-empty, so the wait is skipped
      // and the loop goes round again. A timeout asks `done` one last time.
      if (queue_.empty() && !wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
        return done();
      }
    }
  }
  // Waits, without running anything, until a closure is queued.
  bool WaitForQueued() {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(20), [&] { return !queue_.empty(); });
  }
  void RunPending() {
    std::deque<Closure> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapped out so that the closures run without the mutex; one that calls Execute would
      // otherwise lock it twice. What they queue waits for the next call, so a single RunPending
      // never follows a chain of hops.
      batch.swap(queue_);
    }
    for (Closure& closure : batch) closure();
  }
  size_t queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
  }

  // The atomics can be changed by a test while the core's thread is asking. The listener and the
  // two vectors are read without the lock, which works because the test reads them on the same
  // thread that is expected to set them.
  std::atomic<bool> online{true};
  std::atomic<bool> syncing{true};
  std::atomic<int> online_asks{0};
  std::function<void(bool)> listener;
  std::vector<bool> initialized_on_test_thread;
  std::vector<std::string> initialized_paths;

 private:
  // Taken when the delegate is constructed, so the fixture has to be built on the thread that runs
  // the test body, as GoogleTest does.
  std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Closure> queue_;
};

class TestCore;

// What the test core saw, kept apart from the core so a test can watch the core go.
struct CoreLog {
  // Each entry passes the thread check, so a call that runs on the wrong thread shows in
  // off_thread even when its place in the order is right.
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(entry);
    if (!OnBrannicThread()) off_thread.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
  bool Saw(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  }
  // Steps the test hands to the core's thread, by number.
  void AddStep(int64_t id, std::function<void(TestCore&)> step) {
    std::lock_guard<std::mutex> lock(mutex);
    steps[id] = std::move(step);
  }
  // Moves the step out and forgets it, so a step runs at most once. It is handed back to run
  // without the mutex, since a step that makes the core log would lock it again. An unknown number
  // gives null, and Precache then just answers.
  std::function<void(TestCore&)> TakeStep(int64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = steps.find(id);
    if (found == steps.end()) return nullptr;
    auto step = std::move(found->second);
    steps.erase(found);
    return step;
  }
  std::mutex mutex;
  std::map<int64_t, std::function<void(TestCore&)>> steps;
  std::vector<std::string> entries;
  std::vector<std::string> off_thread;  // must stay empty
};

// The inner page of a paged query; hands its next page over when the test says so.
class TestPage : public QueryPage, public std::enable_shared_from_this<TestPage> {
 public:
  explicit TestPage(std::shared_ptr<CoreLog> log) : log_(std::move(log)) {}
  // Holds one request at a time, unanswered until Deliver; another request before that would
  // replace it.
  void GetNextQueryPage(PageCallback done) override {
    log_->Add("page.GetNextQueryPage");
    pending = std::move(done);
  }
  // On the core's thread: answers the pending request with the next response.
  void Deliver(int32_t marker, QueryPageSource source) {
    response_ = std::make_unique<ItemQueryResponse>();
    response_->set_unfenced_count(marker);
    source_ = source;
    // Taken out and cleared before the call, so a callback that asks for another page leaves its
    // new request in place. The marker travels in unfenced_count and lets a test tell the pages
    // 10, 20 and 30 apart.
    PageCallback done = std::move(pending);
    pending = nullptr;
    done(shared_from_this());
  }
  const ItemQueryResponse* GetResponse() const override { return response_.get(); }
  // Leaves response_ null, so GetResponse answers null until the next Deliver.
  std::unique_ptr<ItemQueryResponse> TakeResponse() override { return std::move(response_); }
  void SetPageSize(int32_t page_size) override {
    log_->Add("page.SetPageSize " + std::to_string(page_size));
  }
  void SetFields(const std::vector<fenwel::ds::ItemFieldSelector>& fields) override {
    log_->Add("page.SetFields " + std::to_string(fields.size()));
  }
  QueryPageSource GetSource() const override { return source_; }
  void Cleanup() override { log_->Add("page.Cleanup"); }

  PageCallback pending;

 private:
  std::shared_ptr<CoreLog> log_;
  std::unique_ptr<ItemQueryResponse> response_;
  QueryPageSource source_ = kSourceNone;
};

// A client core that records every call it gets and answers from the test's script. Observer
// ids are per kind, from 0, as the real core numbers them.
class TestCore : public UnsupportedBrannic {
 public:
  // Keeps a copy of the components, so tests can reach the platform delegate and the runner that
  // the facade passed in.
  TestCore(const BrannicComponents& components, std::shared_ptr<CoreLog> log)
      : components(components), log_(std::move(log)) {
    log_->Add("Create");
  }
  ~TestCore() override { log_->Add("Destroyed"); }

  void Initialize(const options::InitializeOptions& options, StatusCallback done) override {
    log_->Add("Initialize " + options.database_path());
    // Answers before returning, as the core's other methods here do, so answers leave the core's
    // thread in the order of the calls.
    done(initialize_status);
  }
  void Shutdown() override { log_->Add("Shutdown"); }
  void GetAccount(AccountCallback done) override {
    log_->Add("GetAccount");
    done(SUCCESS, fenwel::ds::Account());
  }
  void QueryAll(const fenwel::ds::ItemQueryRequest&, QueryAllCallback done) override {
    log_->Add("QueryAll");
    ItemQueryResponse response;
    response.set_unfenced_count(1);
    done(response);
    response.set_unfenced_count(2);
    done(response);  // a second answer must reach nobody
  }
  void QueryPaged(const fenwel::ds::ItemQueryRequest&, const fenwel::ds::QueryOptions&,
                  QueryPage::PageCallback done) override {
    log_->Add("QueryPaged");
    // The callback is parked as the page's first request and answered at once with marker 10. The
    // log therefore holds one "page.GetNextQueryPage" before any test asks for a next page.
    page = std::make_shared<TestPage>(log_);
    page->GetNextQueryPage(std::move(done));
    page->Deliver(10, kSourceLocal);
  }
  void GetRootId(TextCallback done) override {
    log_->Add("GetRootId");
    done("root");
  }
  void GetStableId(const std::string& item_id, NumberCallback done) override {
    log_->Add("GetStableId " + item_id);
    // The answer depends on the argument, "abc" giving 3, so a lost or swapped id would show in
    // the result.
    done(SUCCESS, static_cast<int64_t>(item_id.size()));
  }
  // The test's hook: runs step `id` of the script on the core's thread.
  void Precache(int64_t id, StatusCallback done) override {
    log_->Add("Precache " + std::to_string(id));
    // The step runs before the answer, so an answered Precache proves that its step has finished.
    if (auto step = log_->TakeStep(id)) step(*this);
    done(SUCCESS);
  }
  void GetState(StateCallback done) override {
    SyncEngineActivityState state;
    state.set_push_count(3);
    done(SUCCESS, state);
  }
  int64_t RegisterChangeNotifyObserver(ChangeObserver observer) override {
    // One past the highest id in use: with 0 and 1 registered the next is 2, and once the map is
    // empty numbering starts at 0 again.
    int64_t id = change_observers.empty() ? 0 : change_observers.rbegin()->first + 1;
    change_observers[id] = observer;
    // This copy survives unregistration, so a test can play a core that still calls an observer it
    // has let go.
    every_observer.push_back(std::move(observer));
    log_->Add("RegisterChange " + std::to_string(id));
    return id;
  }
  void UnregisterChangeNotifyObserver(int64_t id) override {
    change_observers.erase(id);
    log_->Add("UnregisterChange " + std::to_string(id));
  }
  int64_t RegisterActivityObserver(ActivityObserver observer) override {
    int64_t id = activity_observers.empty() ? 0 : activity_observers.rbegin()->first + 1;
    activity_observers[id] = std::move(observer);
    log_->Add("RegisterActivity " + std::to_string(id));
    return id;
  }
  void MigrateItems(OwnedItemList items, StatusCallback done) override {
    std::string entry = "MigrateItems";
    for (const auto& item : items) entry += " " + item->id();
    log_->Add(entry);
    done(SUCCESS);
  }
  void GetThumbnail(int64_t, DataCallback done) override { done(SUCCESS, DataBuffer("jpeg", 4)); }
  int64_t GetContentSize(const fenwel::ds::Item&) override {
    log_->Add("GetContentSize");
    return 5;
  }

  // Calls the observers directly on the calling thread, so it belongs inside a step; from the test
  // thread it would skip the crossing that the tests are about.
  void NotifyChanges(int64_t marker) {
    ListChangesResponse changes;
    changes.set_largest_change_id(marker);
    for (auto& [id, observer] : change_observers) observer(changes);
  }
  void NotifyActivity(int32_t marker) {
    SyncEngineActivityNotification activity;
    activity.mutable_state()->set_push_count(marker);
    for (auto& [id, observer] : activity_observers) observer(activity);
  }

  BrannicComponents components;
  Status initialize_status = SUCCESS;
  std::shared_ptr<TestPage> page;
  std::map<int64_t, ChangeObserver> change_observers;
  std::map<int64_t, ActivityObserver> activity_observers;
  std::vector<ChangeObserver> every_observer;

 private:
  std::shared_ptr<CoreLog> log_;
};

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    components_.platform_delegate = host_;
    components_.cloud_store = cloud_;
    components_.use_background_thread = true;
  }

  // Makes the facade; `script` prepares the core on its thread before anything reaches it.
  void MakeFacade(std::function<void(TestCore&)> script = nullptr) {
    // The factory runs on the core's thread, possibly after MakeFacade has returned, so `script`
    // is captured by value. The mutex guards core_ against core() on the test thread, and storing
    // it after the script has run means that core() never hands out a half-prepared core.
    facade_ = BackgroundThreadBrannicDecoratorImpl::Create(
        components_, [this, script](const BrannicComponents& parts) {
          auto core = std::make_shared<TestCore>(parts, log_);
          if (script) script(*core);
          std::lock_guard<std::mutex> lock(core_mutex_);
          core_ = core;
          return core;
        });
  }
  // The core as the creation task made it; only for use in steps on its thread.
  std::shared_ptr<TestCore> core() {
    std::lock_guard<std::mutex> lock(core_mutex_);
    return core_.lock();
  }
  // Runs `step` on the core's thread and waits until its answer is back.
  void OnCore(std::function<void(TestCore&)> step) {
    // Numbers from 1000 keep clear of the 1 and 2 that tests give their own steps.
    const int64_t id = next_step_++;
    log_->AddStep(id, std::move(step));
    bool answered = false;
    facade_->Precache(id, [&](Status) { answered = true; });
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_TRUE(RoundTrip([&] { return answered; }));
  }
  bool RoundTrip(const std::function<bool()>& done) { return host_->RunUntil(done); }
  // One more call through both threads: whatever was posted before it has run.
  void Drain() {
    bool answered = false;
    // Both threads take undelayed work in order, so this call runs behind whatever was posted
    // earlier and its answer comes back behind the earlier answers. It covers one hop to the core
    // and one back; work that bounces further needs another Drain.
    facade_->GetRootId([&](const std::string&) { answered = true; });
    ASSERT_TRUE(RoundTrip([&] { return answered; }));
  }

  // Declared before facade_ and so destroyed after it: the host, the cloud source and the log are
  // still there while the facade stops the core's thread.
  std::shared_ptr<LoopDelegate> host_ = std::make_shared<LoopDelegate>();
  std::shared_ptr<testing::ScriptedCloudSource> cloud_ =
      std::make_shared<testing::ScriptedCloudSource>();
  std::shared_ptr<CoreLog> log_ = std::make_shared<CoreLog>();
  BrannicComponents components_;
  std::unique_ptr<TraceRecorder> recorder_;  // outlives the facade
  std::shared_ptr<BackgroundThreadBrannicDecoratorImpl> facade_;
  int64_t next_step_ = 1000;

 private:
  std::mutex core_mutex_;
  // Weak, so that the fixture does not keep the core alive; the test that destroys the facade has
  // to see the core go with it.
  std::weak_ptr<TestCore> core_;
};

// No call waits for the core to exist, yet "Create" has to head the log. Each answer carries its
// own text, so a lost, doubled or reordered one changes the list.
TEST_F(FacadeTest, CallsMadeAtOnceReachTheCoreInOrderAndAnswersComeBackOnceInOrder) {
  MakeFacade([](TestCore& core) { core.initialize_status = DATABASE_CORRUPT; });
  options::InitializeOptions options;
  options.set_database_path("/data/a.db");
  std::vector<std::string> answers;
  std::vector<bool> on_test_thread;
  const std::thread::id test_thread = std::this_thread::get_id();
  auto note = [&](const std::string& what) {
    answers.push_back(what);
    on_test_thread.push_back(std::this_thread::get_id() == test_thread);
  };
  // Starts as SUCCESS, so reading DATABASE_CORRUPT at the end proves that a status was carried
  // over.
  Status init_status = SUCCESS;
  facade_->Initialize(options, [&](Status status) {
    init_status = status;
    note("Initialize");
  });
  facade_->GetAccount([&](Status, const fenwel::ds::Account&) { note("GetAccount"); });
  facade_->QueryAll(fenwel::ds::ItemQueryRequest(), [&](const ItemQueryResponse& response) {
    note("QueryAll " + std::to_string(response.unfenced_count()));
  });
  facade_->GetStableId(
      "abc", [&](Status, int64_t value) { note("GetStableId " + std::to_string(value)); });
  facade_->GetRootId([&](const std::string& id) { note("GetRootId " + id); });
  ASSERT_TRUE(RoundTrip([&] { return answers.size() == 5; }));
  // The core's second QueryAll answer was posted before the last answer: it has had its turn.
  host_->RunPending();

  EXPECT_EQ(log_->Entries(),
            (std::vector<std::string>{"Create", "Initialize /data/a.db", "GetAccount", "QueryAll",
                                      "GetStableId abc", "GetRootId"}));
  EXPECT_TRUE(log_->off_thread.empty());
  EXPECT_EQ(answers, (std::vector<std::string>{"Initialize", "GetAccount", "QueryAll 1",
                                               "GetStableId 3", "GetRootId root"}));
  EXPECT_EQ(on_test_thread, std::vector<bool>(5, true));
  EXPECT_EQ(init_status, DATABASE_CORRUPT);  // the core's status, never one of the facade's
}

// Both calls reach the core, but their answers land in a host queue that is first run after the
// shutdown, so the count has to stay 0.
TEST_F(FacadeTest, ShutdownOnTheConstructionThreadRunsQueuedCallsWithoutCallbacks) {
  MakeFacade();
  int callbacks = 0;
  facade_->GetAccount([&](Status, const fenwel::ds::Account&) { ++callbacks; });
  facade_->GetRootId([&](const std::string&) { ++callbacks; });
  facade_->Shutdown();  // returns once the core's thread has drained and ended

  EXPECT_TRUE(facade_->HasShutdown());
  EXPECT_EQ(log_->Entries(),
            (std::vector<std::string>{"Create", "GetAccount", "GetRootId", "Shutdown"}));
  // TestCore's Shutdown leaves the cloud source alone, so this one shutdown is the facade's own.
  EXPECT_EQ(cloud_->shutdowns, 1);
  // Calls after shutdown never reach the core; queued answers are dropped.
  facade_->QueryAll(fenwel::ds::ItemQueryRequest(), [&](const ItemQueryResponse&) { ++callbacks; });
  // Gives the stale answers their chance to run; without this the count of 0 would prove nothing.
  host_->RunPending();
  EXPECT_EQ(callbacks, 0);
  EXPECT_FALSE(log_->Saw("QueryAll"));

  // A second shutdown has nothing left to stop and must not reach the released cloud store.
  facade_->Shutdown();
  EXPECT_EQ(cloud_->shutdowns, 1);
  EXPECT_TRUE(facade_->HasShutdown());
  EXPECT_EQ(facade_->GetInitializeOptions().ByteSizeLong(), 0u);
}

// Off the construction thread, Shutdown only passes the request on. The join comes back although
// no closure has been run, so it did not wait, and HasShutdown stays false until the test thread
// runs its queue.
TEST_F(FacadeTest, ShutdownFromAnotherThreadWaitsForTheConstructionThread) {
  MakeFacade();
  Drain();
  std::thread other([&] { facade_->Shutdown(); });
  other.join();  // returned without the construction thread's help
  EXPECT_FALSE(facade_->HasShutdown());
  EXPECT_FALSE(log_->Saw("Shutdown"));
  ASSERT_TRUE(RoundTrip([&] { return facade_->HasShutdown(); }));
  EXPECT_TRUE(log_->Saw("Shutdown"));
  EXPECT_EQ(cloud_->shutdowns, 1);

  // Once shut down, another thread's Shutdown is dropped.
  std::thread again([&] { facade_->Shutdown(); });
  again.join();
  host_->RunPending();
  EXPECT_EQ(cloud_->shutdowns, 1);
}

// The host's queue is not run during the reset, so the destructor has to finish both queued calls
// without the construction thread's loop.
TEST_F(FacadeTest, DestroyingALiveFacadeEndsTheCoresThreadBeforeTheCore) {
  MakeFacade();
  std::atomic<int> ran{0};
  log_->AddStep(1, [&](TestCore&) { ++ran; });
  facade_->Precache(1, [](Status) {});
  facade_->GetAccount([](Status, const fenwel::ds::Account&) {});
  facade_.reset();
  // Can be read right after the reset, because the core's thread has ended and the step has either
  // run or never will.
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(log_->Entries(), (std::vector<std::string>{"Create", "Precache 1", "GetAccount",
                                                       "Shutdown", "Destroyed"}));
  EXPECT_EQ(cloud_->shutdowns, 1);
  // The core is destroyed on the test thread once its own thread is gone, which makes "Destroyed"
  // the one entry from elsewhere. A core released by its own thread would leave this list empty.
  EXPECT_TRUE(log_->off_thread == std::vector<std::string>{"Destroyed"});
}

// IsOnline holds the core's thread until the construction thread answers. During Shutdown that
// thread is itself waiting for the core's thread to end, so unless the question is given up, both
// would wait forever.
TEST_F(FacadeTest, IsOnlineBlockedAtShutdownAnswersFalseAndLaterAsksDoNotWait) {
  MakeFacade();
  std::vector<bool> online_answers;
  std::mutex answers_mutex;
  auto ask = [&](TestCore& core) {
    bool online = core.components.platform_delegate->IsOnline();
    std::lock_guard<std::mutex> lock(answers_mutex);
    online_answers.push_back(online);
  };
  // Answered normally while the construction thread runs its loop.
  OnCore(ask);
  host_->online = false;
  OnCore(ask);
  EXPECT_EQ(online_answers, (std::vector<bool>{true, false}));
  EXPECT_EQ(host_->online_asks.load(), 2);

  // Online again, so that a false from here on can only come from the shutdown and not from the
  // host.
  host_->online = true;
  log_->AddStep(1, ask);
  // Still queued behind the blocked step when Shutdown begins, so it asks once the shutdown is
  // under way and must get its false without a hop to the host.
  log_->AddStep(2, ask);
  facade_->Precache(1, [](Status) {});
  facade_->Precache(2, [](Status) {});
  // The first ask's hop is queued here, unanswered: the core's thread waits for it.
  ASSERT_TRUE(host_->WaitForQueued());
  facade_->Shutdown();
  // Two answers from the host, then one false for the ask that was waiting and one for the ask
  // that came later. Reading without the lock is fine here, since the core's thread has ended.
  EXPECT_EQ(online_answers, (std::vector<bool>{true, false, false, false}));
  host_->RunPending();  // the stale hop is dropped, the host is not asked
  EXPECT_EQ(host_->online_asks.load(), 2);
}

TEST_F(FacadeTest, PlatformCallsOfTheCoreCrossToTheConstructionThread) {
  MakeFacade();
  bool syncing = false;
  OnCore([&](TestCore& core) {
    options::InitializeOptions options;
    options.set_database_path("/data/p.db");
    core.components.platform_delegate->Initialize(options);
    // The handler holds its own share of the log, because it is passed across threads and lives
    // longer than this step.
    core.components.platform_delegate->ListenForNetworkStatusChange(
        [log = log_](bool online) { log->Add(online ? "online" : "offline"); });
    // Answered within the step, while Initialize and ListenForNetworkStatusChange reach the host
    // only when its queue is run, which OnCore and Drain see to.
    syncing = core.components.platform_delegate->IsBackgroundSyncingEnabled(nullptr);
  });
  EXPECT_TRUE(syncing);
  Drain();
  EXPECT_EQ(host_->initialized_paths, std::vector<std::string>{"/data/p.db"});
  EXPECT_EQ(host_->initialized_on_test_thread, std::vector<bool>{true});
  ASSERT_TRUE(host_->listener);
  // A network report from the host reaches the core's handler on the core's thread.
  host_->listener(false);
  // The report was posted to the core's thread before Drain's call, so the handler has logged by
  // the time Drain returns.
  Drain();
  EXPECT_TRUE(log_->Saw("offline"));
  EXPECT_TRUE(log_->off_thread.empty());
  // The cloud store's answers are carried by the construction thread's runner.
  std::shared_ptr<TestCore> made = core();
  ASSERT_NE(made, nullptr);
  // The fixture sets this flag to true, so the facade has cleared it in the core's copy. Left set,
  // it would make the client's own factory wrap a second facade around the core.
  EXPECT_FALSE(made->components.use_background_thread);
  EXPECT_NE(made->components.cloud_task_runner, nullptr);
  EXPECT_NE(made->components.platform_delegate, host_);

  // Asked on the construction thread, where no answer could come while it waits: logged, and
  // answered by the host directly.
  testing::ScopedLogCapture capture;
  // Both values are tried, so a fixed answer that never asks the host would fail one of the two
  // checks.
  host_->online = false;
  EXPECT_FALSE(made->components.platform_delegate->IsOnline());
  host_->online = true;
  EXPECT_TRUE(made->components.platform_delegate->IsOnline());
  EXPECT_TRUE(capture.sink().Contains("Running on construction thread"));
}

TEST_F(FacadeTest, ExecuteRunsOnTheCoresThreadAndNotYetDueClosuresNeverRun) {
  MakeFacade();
  std::atomic<bool> soon_ran{false};
  std::atomic<bool> soon_on_core{false};
  std::atomic<bool> late_ran{false};
  OnCore([&](TestCore& core) {
    // 3600 * 1000 ms is an hour. Shutdown has to drop this closure rather than wait for it, and
    // the delay check in LoopDelegate would fail if it were passed on to the host.
    core.components.platform_delegate->Execute(3600 * 1000, [&] { late_ran = true; });
    core.components.platform_delegate->Execute(0, [&] {
      soon_on_core = OnBrannicThread();
      soon_ran = true;
    });
  });
  Drain();
  EXPECT_TRUE(soon_ran.load());
  EXPECT_TRUE(soon_on_core.load());
  facade_->Shutdown();
  EXPECT_FALSE(late_ran.load());
}

TEST_F(FacadeTest, AnsweredOnTheCallersThread) {
  testing::ScopedLogCapture capture;
  MakeFacade();
  fenwel::ds::Item item;
  item.set_id("x");
  // The core would answer 5 and log the call. The -1 is there at once, without running any queue,
  // and after the Drain the log still has no GetContentSize.
  EXPECT_EQ(facade_->GetContentSize(item), -1);
  EXPECT_EQ(facade_->GetContentSize(fenwel::ds::Item()), -1);
  EXPECT_TRUE(capture.sink().Contains("Unimplemented GetContentSize()"));

  EXPECT_EQ(facade_->GetInitializeOptions().ByteSizeLong(), 0u);
  options::InitializeOptions options;
  options.set_database_path("/data/b.db");
  options.set_enable_tracing(true);
  facade_->Initialize(options, [](Status) {});
  // Set before the core's thread has run the call.
  EXPECT_EQ(facade_->GetInitializeOptions().SerializeAsString(), options.SerializeAsString());
  options.set_database_path("/data/c.db");
  facade_->Initialize(options, [](Status) {});
  // The later call replaces the kept options, while the core still receives both calls, as the
  // last two checks show.
  EXPECT_EQ(facade_->GetInitializeOptions().database_path(), "/data/c.db");
  EXPECT_FALSE(facade_->HasShutdown());
  Drain();
  EXPECT_FALSE(log_->Saw("GetContentSize"));
  EXPECT_TRUE(log_->Saw("Initialize /data/b.db"));
  EXPECT_TRUE(log_->Saw("Initialize /data/c.db"));
}

TEST_F(FacadeTest, OwnedArgumentsAndResultsCrossBothWays) {
  MakeFacade();
  OwnedItemList items;
  for (const char* id : {"a", "b"}) {
    items.push_back(std::make_unique<fenwel::ds::Item>());
    items.back()->set_id(id);
  }
  // Starts at a status that the core does not answer here, so SUCCESS must have come back from it.
  Status migrated = UNKNOWN_STATUS;
  DataBuffer thumbnail;
  bool have_thumbnail = false;
  facade_->MigrateItems(std::move(items), [&](Status status) { migrated = status; });
  facade_->GetThumbnail(4, [&](Status, DataBuffer data) {
    thumbnail = std::move(data);
    have_thumbnail = true;
  });
  // Waiting for the thumbnail is enough: MigrateItems was called first, so its answer has already
  // run.
  ASSERT_TRUE(RoundTrip([&] { return have_thumbnail; }));
  EXPECT_EQ(migrated, SUCCESS);
  EXPECT_TRUE(log_->Saw("MigrateItems a b"));
  ASSERT_EQ(thumbnail.size(), 4);
  // The buffer was moved out of the callback's argument, so its bytes have to stay readable after
  // the callback has returned.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(thumbnail.data()), 4), "jpeg");
}

TEST_F(FacadeTest, TraceRecordsGoStraightOnAndFieldEventsThroughTheConstructionThread) {
  // Records may arrive on either thread, so their count is atomic. Field events are expected on
  // the construction thread only, which lets the vectors do without a lock.
  struct RecordingSink : TraceSink {
    void RecordEvent(const TraceEvent&) override { ++records; }
    void OnFieldEventBegin(int32_t code, uint64_t) override {
      begun.push_back(code);
      on_test_thread.push_back(std::this_thread::get_id() == test_thread);
    }
    void OnFieldEventEnd(int32_t code, bool, uint64_t) override { ended.push_back(code); }
    std::atomic<int> records{0};
    std::vector<int32_t> begun, ended;
    std::vector<bool> on_test_thread;
    std::thread::id test_thread = std::this_thread::get_id();
  };
  auto sink = std::make_shared<RecordingSink>();
  recorder_ = std::make_unique<TraceRecorder>(sink, /*min_level=*/0, /*force=*/true);
  TraceRecorder& recorder = *recorder_;
  // The facade gets a bare pointer and gives the recorder its sink back when it goes. The recorder
  // therefore lives in the fixture, where it is still there even if a failed ASSERT leaves the
  // test early.
  components_.trace_recorder = &recorder;
  MakeFacade();
  // The facade has put a sink of its own between the recorder and this one.
  EXPECT_NE(recorder.sink(), sink);
  OnCore([&](TestCore&) {
    static const Location kSite("Step", "client/common/tests/facade", 1);
    // Begin and end both happen on the core's thread. Code 22 has to come out once in `begun`,
    // noted on the test thread, and once in `ended`.
    TraceSpanRef span = recorder.BeginFieldEvent(0, kSite, 22, {});
    EndTraceSpan(&span);
  });
  Drain();
  EXPECT_GT(sink->records.load(), 0);
  EXPECT_EQ(sink->begun, std::vector<int32_t>{22});
  EXPECT_EQ(sink->ended, std::vector<int32_t>{22});
  EXPECT_EQ(sink->on_test_thread, std::vector<bool>{true});
  facade_.reset();
  EXPECT_EQ(recorder.sink(), sink);  // the recorder gets its own sink back
}

TEST_F(FacadeTest, WithoutAFactoryTheClientCoreIsMadeAndShutDownOnItsThread) {
  testing::ScopedLogCapture capture;
  components_.local_store = SqliteStoreImpl::Create("");
  // The client's own factory gives the facade for the flag.
  facade_ = std::dynamic_pointer_cast<BackgroundThreadBrannicDecoratorImpl>(
      BrannicImpl::Create(components_));
  // The cast gives null if the factory returned anything but the facade.
  ASSERT_NE(facade_, nullptr);
  // The 1 comes from the facade's own counter, before the call has to reach the core; the Drain
  // then gives the core its turn.
  EXPECT_EQ(facade_->RegisterChangeNotifyObserver([](const ListChangesResponse&) {}), 1);
  Drain();
  facade_->Shutdown();
  // Once by the facade, once by the core's own shutdown on its thread.
  EXPECT_EQ(cloud_->shutdowns, 2);
  // The capture was in place before the core was made, so such a message from its creation, its
  // calls or its shutdown would be found here.
  EXPECT_FALSE(capture.sink().Contains("vs construction thread-ID"));
}

// Query pages

TEST_F(FacadeTest, PageProxyKeepsResponsesHereAndPostsTheRestToTheCoresThread) {
  MakeFacade();
  std::shared_ptr<QueryPage> proxy;
  facade_->QueryPaged(fenwel::ds::ItemQueryRequest(), fenwel::ds::QueryOptions(),
                      [&](std::shared_ptr<QueryPage> page) { proxy = std::move(page); });
  ASSERT_TRUE(RoundTrip([&] { return proxy != nullptr; }));
  std::shared_ptr<TestCore> made = core();
  EXPECT_NE(proxy.get(), static_cast<QueryPage*>(made->page.get()));
  EXPECT_EQ(proxy->GetSource(), kSourceLocal);
  ASSERT_NE(proxy->GetResponse(), nullptr);
  // Taking moves the response out of the proxy and nothing refills it, so a second take and
  // GetResponse both give null until the next page arrives.
  std::unique_ptr<ItemQueryResponse> first = proxy->TakeResponse();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->unfenced_count(), 10);
  EXPECT_EQ(proxy->TakeResponse(), nullptr);
  EXPECT_EQ(proxy->GetResponse(), nullptr);

  proxy->SetPageSize(7);
  proxy->SetFields({fenwel::ds::ItemFieldSelector(1), fenwel::ds::ItemFieldSelector(2)});
  std::shared_ptr<QueryPage> next;
  proxy->GetNextQueryPage([&](std::shared_ptr<QueryPage> page) { next = std::move(page); });
  // Posted behind the proxy's request, so the inner page already holds a callback when Deliver
  // runs.
  OnCore([](TestCore& core) { core.page->Deliver(20, kSourceCloud); });
  ASSERT_TRUE(RoundTrip([&] { return next != nullptr; }));
  EXPECT_EQ(next, proxy);  // the same object, now showing the new page
  EXPECT_EQ(proxy->GetSource(), kSourceCloud);
  ASSERT_NE(proxy->GetResponse(), nullptr);
  EXPECT_EQ(proxy->GetResponse()->unfenced_count(), 20);
  // The page saw the size and the fields before it was asked for its next page.
  std::vector<std::string> entries = log_->Entries();
  // Searches from the back, because QueryPaged itself logged the first such entry. The log reads
  // Create, QueryPaged, page.GetNextQueryPage, page.SetPageSize 7, page.SetFields 2,
  // page.GetNextQueryPage, Precache 1000. The match is index 5, base() points one past it at 6,
  // and base() - 1 ends `before` just in front of the match, leaving indices 0 to 4.
  auto next_ask = std::find(entries.rbegin(), entries.rend(), "page.GetNextQueryPage");
  std::vector<std::string> before(entries.begin(), next_ask.base() - 1);
  EXPECT_EQ(std::count(before.begin(), before.end(), "page.SetPageSize 7"), 1);
  EXPECT_EQ(std::count(before.begin(), before.end(), "page.SetFields 2"), 1);
  EXPECT_TRUE(log_->off_thread.empty());
}

TEST_F(FacadeTest, ReleasedProxyStillGetsItsPageThenCleansUpTheInnerPage) {
  MakeFacade();
  std::shared_ptr<QueryPage> proxy;
  facade_->QueryPaged(fenwel::ds::ItemQueryRequest(), fenwel::ds::QueryOptions(),
                      [&](std::shared_ptr<QueryPage> page) { proxy = std::move(page); });
  ASSERT_TRUE(RoundTrip([&] { return proxy != nullptr; }));
  // The callback below compares against this weak reference; capturing a shared one would keep the
  // proxy alive by itself and prove nothing about the pending request.
  std::weak_ptr<QueryPage> weak = proxy;
  bool called_with_itself = false;
  proxy->GetNextQueryPage([&](std::shared_ptr<QueryPage> page) {
    called_with_itself = page != nullptr && page == weak.lock();
  });
  proxy.reset();
  EXPECT_FALSE(weak.expired());  // the pending request keeps it
  EXPECT_FALSE(log_->Saw("page.Cleanup"));
  OnCore([](TestCore& core) { core.page->Deliver(30, kSourceCloud); });
  ASSERT_TRUE(RoundTrip([&] { return called_with_itself; }));
  // RunUntil tests its condition after RunPending has returned and destroyed its batch, so the
  // reference held by the answering closure is gone as well.
  EXPECT_TRUE(weak.expired());
  // The proxy died on the test thread, but the inner page belongs to the core's thread; its
  // Cleanup is posted there and needs this turn to run.
  Drain();
  EXPECT_TRUE(log_->Saw("page.Cleanup"));
}

TEST_F(FacadeTest, AfterShutdownPagesAnswerFromWhatTheyHold) {
  MakeFacade();
  std::shared_ptr<QueryPage> proxy;
  facade_->QueryPaged(fenwel::ds::ItemQueryRequest(), fenwel::ds::QueryOptions(),
                      [&](std::shared_ptr<QueryPage> page) { proxy = std::move(page); });
  ASSERT_TRUE(RoundTrip([&] { return proxy != nullptr; }));
  facade_->Shutdown();
  bool called = false;
  // With the core's thread stopped no page can come, so the request is dropped and its callback is
  // not called, not even with null. Source and response stay readable because the proxy holds them
  // itself.
  proxy->GetNextQueryPage([&](std::shared_ptr<QueryPage>) { called = true; });
  host_->RunPending();
  EXPECT_FALSE(called);
  EXPECT_EQ(proxy->GetSource(), kSourceLocal);
  ASSERT_NE(proxy->GetResponse(), nullptr);
  EXPECT_EQ(proxy->TakeResponse()->unfenced_count(), 10);
  proxy.reset();  // its clean-up task is dropped by the stopped thread
}

// Observers

TEST_F(FacadeTest, ObserverIdsShareOneCounterFromOne) {
  MakeFacade();
  EXPECT_EQ(facade_->RegisterChangeNotifyObserver([](const ListChangesResponse&) {}), 1);
  EXPECT_EQ(facade_->RegisterActivityObserver([](const SyncEngineActivityNotification&) {}), 2);
  EXPECT_EQ(facade_->RegisterChangeNotifyObserver([](const ListChangesResponse&) {}), 3);
  Drain();
  EXPECT_TRUE(log_->Saw("RegisterChange 0"));
  EXPECT_TRUE(log_->Saw("RegisterActivity 0"));
  EXPECT_TRUE(log_->Saw("RegisterChange 1"));
}

TEST_F(FacadeTest, NotificationsStopOnceTheRegistrationIsRemoved) {
  MakeFacade();
  std::vector<int64_t> heard;
  const std::thread::id test_thread = std::this_thread::get_id();
  // Gathers the thread check over all notifications, including those that arrive after Unregister
  // has been called.
  bool all_here = true;
  int64_t id = facade_->RegisterChangeNotifyObserver([&](const ListChangesResponse& changes) {
    heard.push_back(changes.largest_change_id());
    all_here = all_here && std::this_thread::get_id() == test_thread;
  });
  OnCore([](TestCore& core) { core.NotifyChanges(1); });
  Drain();
  EXPECT_EQ(heard, std::vector<int64_t>{1});

  // Sent before the core lets go of the observer: may still arrive after Unregister returns.
  log_->AddStep(1, [](TestCore& core) { core.NotifyChanges(2); });
  facade_->Precache(1, [](Status) {});
  facade_->UnregisterChangeNotifyObserver(id);
  // Each Drain carries one hop to the core and one back, so two of them cover the four.
  Drain();
  Drain();  // the unregistration's four hops are done
  EXPECT_EQ(heard, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(log_->Saw("UnregisterChange 0"));
  // A copy the core kept is heard by nobody now.
  OnCore([](TestCore& core) {
    EXPECT_TRUE(core.change_observers.empty());
    ListChangesResponse late;
    late.set_largest_change_id(3);
    // The front entry is the copy that TestCore made at registration, which erasing the map entry
    // does not touch. Its 3 has to be stopped by the facade.
    core.every_observer.front()(late);
  });
  Drain();
  EXPECT_EQ(heard, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(all_here);

  // Unregistering again, or an id never handed out, changes nothing.
  facade_->UnregisterChangeNotifyObserver(id);
  facade_->UnregisterChangeNotifyObserver(77);
  Drain();
  Drain();
  std::vector<std::string> entries = log_->Entries();
  // The one entry comes from the first removal; the repeated id and 77 find no registration and
  // send nothing to the core.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "UnregisterChange 0"), 1);
}

TEST_F(FacadeTest, UnregisteringRightAfterRegisteringReachesTheCore) {
  MakeFacade();
  int heard = 0;
  int64_t id = facade_->RegisterChangeNotifyObserver([&](const ListChangesResponse&) { ++heard; });
  // Called before the core's answer to the registration can have been run here, so the core's id 0
  // is not known yet. The removal has to follow the registration through and pick up that id on
  // the way.
  facade_->UnregisterChangeNotifyObserver(id);
  Drain();
  Drain();
  OnCore([](TestCore& core) {
    EXPECT_TRUE(core.change_observers.empty());
    // The empty map shows that the core let the observer go; calling the kept copy shows that the
    // facade no longer passes anything on.
    core.every_observer.front()(ListChangesResponse());
  });
  Drain();
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(log_->Saw("UnregisterChange 0"));
}

TEST_F(FacadeTest, UnregisteringAnActivityObserverLeavesTheCoresChangeObservers) {
  MakeFacade();
  std::vector<int64_t> changes;
  std::vector<int32_t> activity;
  facade_->RegisterChangeNotifyObserver(
      [&](const ListChangesResponse& c) { changes.push_back(c.largest_change_id()); });
  int64_t activity_id = facade_->RegisterActivityObserver(
      [&](const SyncEngineActivityNotification& a) { activity.push_back(a.state().push_count()); });
  OnCore([](TestCore& core) {
    core.NotifyChanges(1);
    core.NotifyActivity(1);
  });
  Drain();
  // Both have core id 0, each in its own kind.
  facade_->UnregisterChangeNotifyObserver(activity_id);
  Drain();
  Drain();
  OnCore([](TestCore& core) {
    core.NotifyChanges(2);
    // The core still calls its activity observer, which was never taken out of activity_observers,
    // so this 2 reaches the facade and has to stop there.
    core.NotifyActivity(2);
  });
  Drain();
  EXPECT_EQ(changes, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(activity, std::vector<int32_t>{1});
  EXPECT_FALSE(log_->Saw("UnregisterChange 0"));
}

TEST_F(FacadeTest, RegistrationsAfterShutdownGetIdsButNeverReachTheCore) {
  MakeFacade();
  facade_->Shutdown();
  // Ids are counted on the calling thread, so they still start at 1 although the core's thread is
  // gone.
  EXPECT_EQ(facade_->RegisterChangeNotifyObserver([](const ListChangesResponse&) {}), 1);
  EXPECT_EQ(facade_->RegisterActivityObserver([](const SyncEngineActivityNotification&) {}), 2);
  // Must return without waiting for an exchange with the core that can no longer take place.
  facade_->UnregisterChangeNotifyObserver(1);
  host_->RunPending();
  EXPECT_FALSE(log_->Saw("RegisterChange 0"));
  EXPECT_FALSE(log_->Saw("RegisterActivity 0"));
}

}  // namespace
}  // namespace brannic
