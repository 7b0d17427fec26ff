// The client core over a real SQLite file, the real cloud data source (never reached: nothing
// here goes to the network), the platform delegate the test drives and an engine double that
// records what the core asks of it.
#include "client/common/brannic_impl.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/trace.h"
#include "client/common/async_local_store/async_local_store.h"
#include "client/common/background_thread_brannic_decorator.h"
#include "client/common/sqlite_local_store.h"
#include "client/common/stub_content_cache.h"
#include "client/sync/merge_task.h"
#include "client/sync/sync_engine.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/recording_platform_delegate.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using testing::FakeClock;
using testing::RecordingPlatformDelegate;
using testing::ScopedLogCapture;
using testing::TempDir;
using Events = std::vector<std::string>;

// Answers what the test sets and records the order of what it was asked.
class TestEngine : public SyncEngine {
 public:
  // Keeps the parts the core hands over, so a test can reach the local store, the network notifier
  // and the task runner the core built through `engine_->parts`. The event list is the one the
  // cloud source and the caches write to, which makes the order across components visible in one
  // place.
  TestEngine(const SyncEngineParts& parts, std::shared_ptr<Events> events, FakeClock* clock)
      : parts(parts), events_(std::move(events)), clock_(clock) {}

  // Answers inside the call, on the caller's stack. The thread id and the options are stored
  // before the answer, so a test can check where and with what the core started the engine.
  void Initialize(const options::InitializeOptions& options, StatusCallback done) override {
    events_->push_back("engine Initialize");
    initialized_on = std::this_thread::get_id();
    initialized_with = options;
    // The clock moves before the answer because the core goes on from inside `done`. With
    // `initialize_ms` at 44, the step looks 44 ms long to whoever reads the clock before and after
    // it; moved later, the time would fall outside the step.
    clock_->AdvanceMillis(initialize_ms);
    done(initialize_status);
  }
  // Reads `poll_status` and `poll_result` at each call, so one started client can be polled
  // several times with different answers. The answer comes before this returns, and the tests
  // check it without running posted closures.
  void PollForChanges(const fenwel::ds::PollForChangesOptions&, PollCallback done) override {
    events_->push_back("engine PollForChanges");
    done(poll_status, poll_result);
  }
  void ResetCache(StatusCallback done) override {
    events_->push_back("engine ResetCache");
    done(reset_status);
  }
  // The overrides with empty bodies drop their callback without calling it. A test that waits for
  // an answer from one of them would run into the deadline of `RunUntil`, so give the override a
  // body before relying on it.
  void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest&, MutateCallback) override {}
  void Update(const fenwel::ds::UpdateItemRequest&, MutateCallback) override {}
  void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest&, MutateCallback) override {}
  void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest&, MutateCallback) override {}
  void Create(const fenwel::ds::CreateItemRequest&, MutateCallback) override {}
  void Delete(const fenwel::ds::DeleteItemRequest&, MutateCallback) override {}
  void Copy(const fenwel::ds::CopyItemRequest&, MutateCallback) override {}
  void GetThumbnail(int64_t, DataCallback) override {}
  // Stores the query in serialized form, so the test can compare it after the pointer is gone. A
  // null query is kept as "none", which differs from an empty query, whose serialized form is the
  // empty string. The items are moved straight back to the caller, so their number can be checked
  // at the far end.
  void MigrateItems(const fenwel::ds::ItemQueryRequest* query, bool exhausted, int32_t id_count,
                    OwnedItemList items, ItemsCallback done) override {
    events_->push_back("engine MigrateItems");
    migrated_query = query != nullptr ? query->SerializeAsString() : "none";
    migrated_exhausted = exhausted;
    migrated_id_count = id_count;
    done(SUCCESS, std::move(items));
  }
  void MergeCloudItems(OwnedItemList, QueryResponseCallback) override {}
  void Precache(int64_t, StatusCallback) override {}
  void Open(int64_t, OpenCallback) override {}
  void Read(const std::shared_ptr<ContentContext>&, int64_t, int64_t, DataCallback) override {}
  void PrefetchForRead(const std::shared_ptr<ContentContext>&, int64_t, int64_t,
                       StatusCallback) override {}
  void Write(const std::shared_ptr<ContentContext>&, int64_t, DataBuffer, StatusCallback) override {
  }
  void Truncate(const std::shared_ptr<ContentContext>&, int64_t, StatusCallback) override {}
  void Flush(const std::shared_ptr<ContentContext>&, StatusCallback) override {}
  void Close(const std::shared_ptr<ContentContext>&, StatusCallback) override {}
  void GetState(StateCallback done) override { done(SUCCESS, SyncEngineActivityState()); }
  int64_t GetContentSize(const fenwel::ds::Item&) override { return -1; }
  void Shutdown() override { events_->push_back("engine Shutdown"); }
  void MergeFetchedItems(MergeTaskParams, StatusCallback) override {}
  void FetchDivergentItems(std::vector<std::string>) override {}
  void OpenForSwap(int64_t, const LocalContentEntry&, StatusCallback) override {}
  void RunPushTask() override {}

  SyncEngineParts parts;
  options::InitializeOptions initialized_with;
  std::thread::id initialized_on;
  // The start-up status and duration are copied in by the fixture's factory before the core calls
  // Initialize. The poll and reset values below are read at call time and may be changed between
  // calls.
  Status initialize_status = SUCCESS;
  int64_t initialize_ms = 0;
  Status poll_status = SUCCESS;
  PollResult poll_result;
  Status reset_status = SUCCESS;
  std::string migrated_query;
  bool migrated_exhausted = false;
  // Starts at -1 so that a call which passed 0 can be told from no call at all.
  int32_t migrated_id_count = -1;

 private:
  std::shared_ptr<Events> events_;
  // Not owned. The fixture declares its clock before its client, so the clock is still there when
  // the engine goes.
  FakeClock* clock_;
};

// The real data source behind a wrapper that records start-up, shutdown and account reads.
class RecordingSource : public testing::EditingDataSource {
 public:
  RecordingSource(std::shared_ptr<CloudDataSource> real, std::shared_ptr<Events> events)
      : EditingDataSource(std::move(real)), events_(std::move(events)) {}
  // Notes the call and the requested fields, then passes everything on, so the real source does
  // its own start-up and its answer is what the core gets.
  void Initialize(const options::InitializeOptions& options,
                  const std::set<fenwel::ds::ItemFieldSelector>& item_fields, bool space_flag,
                  std::shared_ptr<BlockingIoRunnerHolder> platform,
                  std::shared_ptr<TaskRunner> task_executor,
                  std::shared_ptr<TaskRunner> transport_executor,
                  StatusCallback callback) override {
    events_->push_back("cloud Initialize");
    fields = item_fields;
    EditingDataSource::Initialize(options, item_fields, space_flag, platform,
                                  std::move(task_executor), std::move(transport_executor),
                                  std::move(callback));
  }
  // The event is written before the real source is told, so its place in the list marks when the
  // core asked for the shutdown, not when the source had finished.
  void Shutdown() override {
    events_->push_back("cloud Shutdown");
    EditingDataSource::Shutdown();
  }
  // Answers here with an empty account instead of asking the real source. Passed on, the account
  // read after a successful poll would turn into a request to a host that does not answer.
  void GetAccount(AccountCallback callback) override {
    events_->push_back("cloud GetAccount");
    fenwel::ds::Account account;
    callback(SUCCESS, account);
  }

  std::set<fenwel::ds::ItemFieldSelector> fields;

 private:
  std::shared_ptr<Events> events_;
};

// A cache that starts with the answer the test gives and records that it was started.
class StartingCache : public StubContentCache {
 public:
  // `name` becomes the prefix of the event, so the content and the thumbnail cache can share this
  // class and still be told apart. `number` is handed to the size callback together with `status`,
  // and `ms` is how long the start seems to take.
  StartingCache(std::shared_ptr<Events> events, std::string name, Status status, int64_t number,
                FakeClock* clock, int64_t ms)
      : events_(std::move(events)),
        name_(std::move(name)),
        status_(status),
        number_(number),
        clock_(clock),
        ms_(ms) {}
  // Moves the clock and then answers on the caller's stack, as the engine double does. A content
  // cache made with 11 and a thumbnail cache made with 22 therefore show up as exactly these
  // values in the reported timings.
  void Initialize(const options::ContentCacheOptions&, std::shared_ptr<TaskRunner>,
                  std::shared_ptr<TaskRunner>, SizeCallback done) override {
    events_->push_back(name_ + " Initialize");
    clock_->AdvanceMillis(ms_);
    done(status_, number_);
  }

 private:
  std::shared_ptr<Events> events_;
  std::string name_;
  Status status_;
  int64_t number_;
  FakeClock* clock_;
  int64_t ms_;
};

// Keeps its start's answer for the test to give later, from any thread, as a disk-backed cache
// may.
class DeferredCache : public StubContentCache {
 public:
  // Returns without answering, which leaves the core's start-up halted at this step until the test
  // calls `answer`.
  void Initialize(const options::ContentCacheOptions&, std::shared_ptr<TaskRunner>,
                  std::shared_ptr<TaskRunner>, SizeCallback done) override {
    answer = std::move(done);
  }
  // Empty until the core has started the cache, so a test has to check it before calling it.
  SizeCallback answer;
};

// Gets one entry for each start-up the core reports, so an empty list tells a test that the
// start-up did not get as far as reporting.
class TimingMetrics : public MetricsDelegate {
 public:
  // Copies the four values out of the array. The tests pin slot 0 to the content cache, slot 1 to
  // the thumbnail cache and slot 3 to the engine.
  void RecordInitializeTimings(const int64_t (&timings_ms)[4]) override {
    timings.push_back(std::vector<int64_t>(timings_ms, timings_ms + 4));
  }
  std::vector<std::vector<int64_t>> timings;
};

// Builds the real cloud store from real parts, so its start-up and shutdown run for real under the
// recording wrapper. The credential is left as constructed, which is enough as long as no request
// is made.
std::shared_ptr<CloudDataSource> MakeUnreachableSource() {
  fenwel_api::FenwelOptions options;
  options.set_backend_type(fenwel_api::CUSTOM);
  // Port 9 on loopback: nothing here sends a request, and nothing would answer one.
  options.set_custom_api_host("https://127.0.0.1:9/");
  auto config = std::make_unique<sparrin::client::TransportConfig>();
  // The transport is built from the options inside `config`, so this has to come before `config`
  // is moved into the factory call below; afterwards the pointer would be null.
  auto transport =
      std::make_unique<testing::CurlHttpTransport>(config->default_transport_options());
  auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
  return fenwel_api::MakeFenwelV2CloudStore(options, std::move(config), std::move(transport),
                                            std::move(credential), nullptr, nullptr);
}

// Any failure of `stat` counts as "not there". The tests use it to see whether the start-up got as
// far as opening the local store, since the store's file appears in the course of a start.
bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// A test adjusts `components_`, `options_` and the engine values first, then calls Make for a
// client that is not started, or Start to make one if needed and start it. Closures the client
// posts wait in `platform_` until the test runs them, so nothing posted happens behind the test's
// back.
class BrannicImplTest : public ::testing::Test {
 protected:
  // Fills in a complete set of components with no caches, so a test that needs a cache sets just
  // that one. The members used here are all initialized where they are declared, before this body
  // runs.
  BrannicImplTest() {
    options_.set_database_path(path_);
    options_.set_schema_group(options::FS);
    components_.platform_delegate = platform_;
    components_.local_store = SqliteStoreImpl::Create("", nullptr, nullptr, &store_metrics_);
    source_ = std::make_shared<RecordingSource>(MakeUnreachableSource(), events_);
    components_.cloud_store = source_;
    components_.metrics_delegate = metrics_;
  }
  // Drops the client while the platform, the clock and the event list are still alive, since its
  // shutdown uses them. The logger is shared by the whole process and a start-up sets its level,
  // so it is put back to INFO; otherwise one test's level would reach the next.
  ~BrannicImplTest() override {
    client_.reset();
    Logger::Get()->SetLevel(INFO);
  }

  // Makes the client without starting it, for tests that register observers or look at options
  // before the start. Calling it again replaces the client, and a later change to `components_`
  // needs such a new client to count.
  void Make() {
    client_ = BrannicImpl::CreateWithEngineFactory(
        components_,
        [this](const SyncEngineParts& parts) {
          // The factory reads the fixture's engine values when the core calls it, so a test has to
          // set `engine_status_` and `engine_ms_` before Start. Changes after that go through
          // `engine_` directly.
          auto engine = std::make_unique<TestEngine>(parts, events_, &clock_);
          engine->initialize_status = engine_status_;
          engine->initialize_ms = engine_ms_;
          // The client owns the engine and this pointer just borrows it, so it must not be used
          // once the client has been reset.
          engine_ = engine.get();
          return engine;
        },
        &clock_);
    ASSERT_NE(client_, nullptr);
  }

  // Starts the client and runs posted closures until the start-up has answered.
  Status Start() {
    // A client from an earlier Make is kept, together with the observers registered on it. After
    // `client_.reset()` a new one is made.
    if (!client_) Make();
    // If the start-up never answers, this is what the caller gets, so a missing answer cannot pass
    // for success.
    Status result = UNKNOWN_STATUS;
    bool answered = false;
    client_->Initialize(options_, [&](Status status) {
      result = status;
      answered = true;
    });
    // A start-up that has already answered inside Initialize returns from here at once, without
    // running any closure. With a deferred or asynchronous component the closures that carry it on
    // are run here.
    RunUntil([&] { return answered; });
    return result;
  }

  // Runs the client's posted closures until `done` holds; the asynchronous store answers from
  // its own threads, so this waits for it with a deadline far beyond any healthy answer.
  template <typename Predicate>
  void RunUntil(Predicate done) {
    // Uses real time, not the fake clock: the store's threads run in real time, and the fake clock
    // would not move while this loop waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      // When nothing was waiting to run, the thread yields so that the store's threads can get on
      // with posting the next answer.
      if (platform_->RunExecuted().empty()) std::this_thread::yield();
    }
    // Asks once more after the loop, so running out of time shows as a failed expectation here and
    // not as a hang. The test goes on afterwards with whatever state it has.
    EXPECT_TRUE(done());
  }

  // Has to stay ahead of `path_`, whose initializer calls it: members are initialized in the order
  // they are declared.
  TempDir dir_;
  std::string path_ = dir_.File("store.db");
  FakeClock clock_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::shared_ptr<RecordingPlatformDelegate> platform_ =
      std::make_shared<RecordingPlatformDelegate>();
  // Passed by address to the store, so it is declared before `components_` and is destroyed after
  // it.
  MetricsDelegate store_metrics_;
  std::shared_ptr<TimingMetrics> metrics_ = std::make_shared<TimingMetrics>();
  std::shared_ptr<RecordingSource> source_;
  options::InitializeOptions options_;
  BrannicComponents components_;
  Status engine_status_ = SUCCESS;
  int64_t engine_ms_ = 0;
  std::shared_ptr<BrannicImpl> client_;
  TestEngine* engine_ = nullptr;
};

// The whole event list is compared, so an extra, missing or swapped step fails the test. The
// components hold no caches here, which is why no cache event is expected although the start-up
// succeeds.
TEST_F(BrannicImplTest, WithoutCachesTheStubsStartAndEveryStepRunsInOrder) {
  ASSERT_EQ(Start(), SUCCESS);
  EXPECT_EQ(*events_, (Events{"cloud Initialize", "engine Initialize"}));
  EXPECT_TRUE(FileExists(path_));
  ASSERT_EQ(metrics_->timings.size(), 1u);
  // Both stores get the fixed item fields; the options add none here.
  EXPECT_EQ(source_->fields.size(), 14u);
  EXPECT_EQ(source_->fields.count(static_cast<fenwel::ds::ItemFieldSelector>(96)), 1u);
}

// Nothing but the doubles moves the clock, so the numbers are exact: 11 for the content cache, 22
// for the thumbnail cache and 44 for the engine. The third slot stays 0 because no step in between
// moves the clock. The cloud store starts too, as the events show, but has no slot of its own.
TEST_F(BrannicImplTest, TimingsMeasureEachStepAndLeaveOutTheCloudStore) {
  components_.content_cache =
      std::make_shared<StartingCache>(events_, "content", SUCCESS, 7, &clock_, 11);
  components_.thumbnail_cache =
      std::make_shared<StartingCache>(events_, "thumbnail", SUCCESS, 3, &clock_, 22);
  engine_ms_ = 44;
  ASSERT_EQ(Start(), SUCCESS);
  EXPECT_EQ(*events_, (Events{"content Initialize", "thumbnail Initialize", "cloud Initialize",
                              "engine Initialize"}));
  ASSERT_EQ(metrics_->timings.size(), 1u);
  EXPECT_EQ(metrics_->timings[0], (std::vector<int64_t>{11, 22, 0, 44}));
}

TEST_F(BrannicImplTest, ACacheAnsweringOnItsOwnThreadResumesTheStartUpOnTheClientsThread) {
  auto cache = std::make_shared<DeferredCache>();
  components_.content_cache = cache;
  Make();
  bool answered = false;
  client_->Initialize(options_, [&](Status status) {
    EXPECT_EQ(status, SUCCESS);
    answered = true;
  });
  // Initialize has already reached the cache before it returned, and is now waiting for its
  // answer.
  ASSERT_TRUE(cache->answer);
  // Joined at once, so the answer has been delivered in full from the other thread before anything
  // is checked, while the test's thread has not yet run a single closure.
  std::thread([&] { cache->answer(SUCCESS, 5); }).join();
  // The answer waits for the client's thread.
  EXPECT_FALSE(answered);
  // The one closure is the rest of the start-up, posted over to the client's thread. If the core
  // went on directly in the cache's callback, the engine would start on the cache's thread and the
  // thread comparison at the end would fail.
  EXPECT_EQ(platform_->executed_count(), 1u);
  RunUntil([&] { return answered; });
  EXPECT_EQ(engine_->initialized_on, std::this_thread::get_id());
}

// The thumbnail cache comes before the cloud source, the store file and the engine, so its failure
// leaves none of them touched: one event, no file and no timings. The caller gets the cache's own
// status unchanged.
TEST_F(BrannicImplTest, AFailingThumbnailCacheEndsTheStartUpBeforeAnythingElse) {
  ScopedLogCapture log;
  components_.thumbnail_cache =
      std::make_shared<StartingCache>(events_, "thumbnail", GENERIC_ERROR, 0, &clock_, 0);
  EXPECT_EQ(Start(), GENERIC_ERROR);
  EXPECT_TRUE(log.sink().Contains("Failed to initialize thumbnails cache: GENERIC_ERROR"));
  EXPECT_EQ(*events_, (Events{"thumbnail Initialize"}));
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(metrics_->timings.empty());
}

// The engine is the last step, so everything before it has already started when it fails. Its
// status reaches the caller unchanged, and timings are left out because they are reported for a
// start-up that succeeded.
TEST_F(BrannicImplTest, FailuresOfLaterStepsAreLoggedAndAnswered) {
  ScopedLogCapture log;
  engine_status_ = TEMPORARILY_UNAVAILABLE;
  EXPECT_EQ(Start(), TEMPORARILY_UNAVAILABLE);
  EXPECT_TRUE(log.sink().Contains("Failed to initialize sync engine: TEMPORARILY_UNAVAILABLE"));
  EXPECT_TRUE(metrics_->timings.empty());
  // Nothing is undone: the engine stays.
  EXPECT_NE(client_->sync_engine(), nullptr);
}

TEST_F(BrannicImplTest, LogLevelOptionSetsTheLoggerThreshold) {
  struct Case {
    const char* name;
    std::string serialized;  // options field 3 as it arrives
    int32_t threshold;
  };
  // The last row expects the same threshold as the absent field, so a value the client does not
  // map ends up at INFO.
  const Case cases[] = {
      {"absent", "", INFO},
      {"1", std::string("\x18\x01", 2), FINE},
      {"2", std::string("\x18\x02", 2), INFO},
      {"3", std::string("\x18\x03", 2), ERROR},
      {"4", std::string("\x18\x04", 2), INFO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round begins at a level none of the rows expects. Without this, a start-up that left
    // the logger alone could pass on the level of the round before.
    Logger::Get()->SetLevel(NONE);
    options::InitializeOptions parsed;
    ASSERT_TRUE(parsed.ParseFromString(c.serialized));
    // Set after the parse, because `ParseFromString` clears the message first and would wipe out
    // fields set earlier.
    parsed.set_database_path(path_);
    parsed.set_schema_group(options::FS);
    auto client = BrannicImpl::CreateWithEngineFactory(
        components_,
        [this](const SyncEngineParts& parts) {
          return std::make_unique<TestEngine>(parts, events_, &clock_);
        },
        &clock_);
    // The answer is ignored and no closures are run: the level has to be in place by the time
    // Initialize returns.
    client->Initialize(parsed, [](Status) {});
    EXPECT_EQ(Logger::Get()->GetLevel(), c.threshold);
    client->Shutdown();
  }
}

// Counts the start-up's completion event, traced as a span or as a forced field event.
class FieldEventSink : public TraceSink {
 public:
  // Counts the beginning of the span and not its end, so one completion adds one. The same counter
  // serves the field events below, and since the test expects exactly 1, a completion reported
  // both ways would show up as 2.
  void RecordEvent(const TraceEvent& event) override {
    if (event.phase() == TraceEvent::BEGIN && event.name() == "INITIALIZE_COMPLETE") ++completions;
  }
  void OnFieldEventBegin(int32_t field_event, uint64_t) override {
    if (field_event == INITIALIZE_COMPLETE) ++completions;
  }
  // Left empty for the same reason: the beginning has already been counted.
  void OnFieldEventEnd(int32_t, bool, uint64_t) override {}
  int completions = 0;
};

TEST_F(BrannicImplTest, TracingOptionsSetTheRecorderAndTheCompletionIsTraced) {
  struct Case {
    const char* name;
    int32_t log_level;  // 0: absent
    bool enable_tracing;
    bool force_tracing;
    int32_t min_level;
    bool force;
    int completions;
  };
  // The recorder is built with level 3 and no forcing, so the "plain" row expects both unchanged
  // and no completion event. Either the most detailed log level or the tracing option brings the
  // level down to 0. Forcing leaves the level at 3 and lets the completion through as a field
  // event instead.
  const Case cases[] = {
      {"plain", 0, false, false, 3, false, 0},
      {"most detailed log", options::FINE, false, false, 0, false, 1},
      {"trace everything", options::ERROR, true, false, 0, false, 1},
      {"forced field events", 0, false, true, 3, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<FieldEventSink>();
    // A recorder and a sink of its own for each round, since the start-up changes the recorder's
    // level and forcing and the next row has to begin from the same values.
    TraceRecorder recorder(sink, 3, false, &clock_);
    components_.trace_recorder = &recorder;
    options::InitializeOptions options = options_;
    // A store file of its own per case.
    options.set_database_path(dir_.File(std::to_string(&c - cases) + ".db"));
    if (c.log_level != 0) options.set_log_level(static_cast<options::LogLevel>(c.log_level));
    options.set_enable_tracing(c.enable_tracing);
    options.set_force_tracing(c.force_tracing);
    options_ = options;
    client_.reset();
    ASSERT_EQ(Start(), SUCCESS);
    EXPECT_EQ(recorder.min_level(), c.min_level);
    EXPECT_EQ(recorder.force(), c.force);
    EXPECT_EQ(sink->completions, c.completions);
    // The client holds a pointer to this round's recorder, which lives on the stack, so the client
    // has to go before the round ends.
    client_.reset();
  }
}

// The client and the engine must both hold the same asynchronous store. An engine left with the
// plain SQLite store from the components would go around it.
TEST_F(BrannicImplTest, AsyncStoreOptionPutsEveryStoreCallBehindTheAsynchronousStore) {
  options_.set_use_async_local_store(true);
  ASSERT_EQ(Start(), SUCCESS);
  ASSERT_NE(dynamic_cast<AsyncLocalStore*>(client_->local_store().get()), nullptr);
  EXPECT_EQ(engine_->parts.local_store, client_->local_store());
  // The store was started through the asynchronous store: it answers through it.
  Status status = UNKNOWN_STATUS;
  bool answered = false;
  client_->local_store()->SetRootId("root-1", [&](Status s) {
    status = s;
    answered = true;
  });
  // The answer comes by way of the store's own threads, so it cannot be checked right after the
  // call as with the plain SQLite store.
  RunUntil([&] { return answered; });
  EXPECT_EQ(status, SUCCESS);
}

// Each query keeps its own condition and gains the base one: the first ends up as starred and not
// trashed, the second as hidden and not trashed. The initial query is treated in the same way.
TEST_F(BrannicImplTest, BaseQueryIsCombinedIntoEveryBackfillQuery) {
  options_.mutable_default_query()->set_trashed(false);
  options::BackfillOptions* backfill = options_.mutable_backfill_options();
  backfill->add_backfill_queries()->set_starred(true);
  backfill->add_backfill_queries()->set_hidden(true);
  backfill->add_backfill_queries()->set_shared_with_me(true);
  backfill->mutable_initial_query()->set_pinned(true);
  ASSERT_EQ(Start(), SUCCESS);
  const options::BackfillOptions& combined = client_->GetInitializeOptions().backfill_options();
  ASSERT_EQ(combined.backfill_queries_size(), 3);
  for (const auto& query : combined.backfill_queries()) {
    // Presence is checked as well as the value, because an unset `trashed` also reads as false and
    // would hide a base query that was not combined in.
    EXPECT_TRUE(query.has_trashed() && !query.trashed());
  }
  EXPECT_TRUE(combined.backfill_queries(0).starred());
  EXPECT_TRUE(combined.backfill_queries(1).hidden());
  EXPECT_TRUE(combined.backfill_queries(2).shared_with_me());
  EXPECT_TRUE(combined.initial_query().pinned());
  EXPECT_TRUE(combined.initial_query().has_trashed());
  // The engine starts with the combined options.
  EXPECT_EQ(engine_->initialized_with.SerializeAsString(),
            client_->GetInitializeOptions().SerializeAsString());
}

// The start-up adds the backfill options when they are missing but does not invent an initial
// query inside them, so code that asks `has_initial_query` still learns that none was given.
TEST_F(BrannicImplTest, BackfillOptionsArePresentEvenWhenLeftOut) {
  Make();
  EXPECT_FALSE(client_->GetInitializeOptions().has_backfill_options());
  ASSERT_EQ(Start(), SUCCESS);
  EXPECT_TRUE(client_->GetInitializeOptions().has_backfill_options());
  EXPECT_FALSE(client_->GetInitializeOptions().backfill_options().has_initial_query());
}

// The next id is one above the highest in use. With 0, 1 and 2 registered, removing 2 makes 2 the
// next id again; removing 0 leaves 1 and 2, so the next is 3 and the gap at 0 is not filled.
// Removing the unknown id 17 changes nothing.
TEST_F(BrannicImplTest, ObserverIdsAreReusedFromTheTop) {
  Make();
  auto observer = [](const fenwel::ds::ListChangesResponse&) {};
  EXPECT_EQ(client_->RegisterChangeNotifyObserver(observer), 0);
  EXPECT_EQ(client_->RegisterChangeNotifyObserver(observer), 1);
  EXPECT_EQ(client_->RegisterChangeNotifyObserver(observer), 2);
  client_->UnregisterChangeNotifyObserver(2);
  EXPECT_EQ(client_->RegisterChangeNotifyObserver(observer), 2);
  client_->UnregisterChangeNotifyObserver(0);
  client_->UnregisterChangeNotifyObserver(17);
  EXPECT_EQ(client_->RegisterChangeNotifyObserver(observer), 3);
  // Activity observers count on their own.
  EXPECT_EQ(client_->RegisterActivityObserver([](const SyncEngineActivityNotification&) {}), 0);
}

// Observer 1, "b", is removed before the notification, so "a" and "c" are left, in the order of
// their ids. The same result is required in both modes; what differs is whether the calls happen
// inside Notify or when the platform runs its closures.
TEST_F(BrannicImplTest, NotificationsReachObserversInIdOrder) {
  for (bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "posted" : "direct");
    components_.post_observer_calls = posted;
    Make();
    Events heard;
    for (const char* name : {"a", "b", "c"}) {
      client_->RegisterChangeNotifyObserver(
          [&heard, name](const fenwel::ds::ListChangesResponse&) { heard.push_back(name); });
    }
    client_->UnregisterChangeNotifyObserver(1);
    client_->RegisterActivityObserver(
        [&heard](const SyncEngineActivityNotification&) { heard.push_back("activity"); });
    client_->NotifyChangeObservers(fenwel::ds::ListChangesResponse());
    client_->NotifyActivityObservers(SyncEngineActivityNotification());
    // Posted calls wait for the client's thread to run them; direct ones have happened.
    EXPECT_EQ(heard.empty(), posted);
    platform_->RunExecuted();
    EXPECT_EQ(heard, (Events{"a", "c", "activity"}));
    // The observers hold a reference to this round's `heard`, so the client that keeps them goes
    // first.
    client_.reset();
  }
}

// An activity notification carrying an item event of `type` with `status` for item `stable_id`.
SyncEngineActivityNotification ItemActivity(ItemEvent::Type type, fenwel::ds::ResultStatus status,
                                            int64_t stable_id) {
  // `stable_id` goes into the primary id, which the observers in the tests below read back to tell
  // which notification they got.
  SyncEngineActivityNotification notification;
  notification.mutable_item_event()->set_type(type);
  notification.mutable_item_event()->set_status(status);
  notification.mutable_item_event()->set_primary_id(stable_id);
  return notification;
}

TEST_F(BrannicImplTest, ALossToldBeforeAnyObserverIsHeardOnceByTheObserversRegisteredAfter) {
  for (bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "posted" : "direct");
    components_.post_observer_calls = posted;
    Make();
    // Told with no observer: a content loss, a failed end, a change undone (its content copied
    // to the lost-and-found directory or not), and activity that tells no loss (a run that ended
    // well, one cancelled, a bare state, a try's failed result, a change kept as a new file).
    const auto modification = [](OperationModificationEvent::ModificationType type,
                                 const std::string& title) {
      // Carries no item event, so the observer below identifies it by the title in
      // `opaque_text_2`.
      SyncEngineActivityNotification notification;
      notification.add_operation_modification_event()->set_modification_type(type);
      notification.mutable_operation_modification_event(0)->set_opaque_text_2(title);
      return notification;
    };
    const SyncEngineActivityNotification reverted =
        modification(OperationModificationEvent::REVERTED, "undone");
    // Nine notifications are told here with nobody listening, and four of them are losses: ids 1
    // and 5, "undone" and "saved aside". The others are to be dropped, and the four are to be kept
    // in the order they were told.
    client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, kContentLostStatus, 1));
    client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, fenwel::ds::SUCCESS, 2));
    client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, fenwel::ds::CANCELLED, 3));
    client_->NotifyActivityObservers(SyncEngineActivityNotification());
    client_->NotifyActivityObservers(
        ItemActivity(ItemEvent::ITEM_EVENT_5, fenwel::ds::HTTP_ERROR, 4));
    client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, fenwel::ds::GENERIC_ERROR, 5));
    client_->NotifyActivityObservers(reverted);
    client_->NotifyActivityObservers(
        modification(OperationModificationEvent::MODIFICATION_3, "kept as a new file"));
    client_->NotifyActivityObservers(modification(kRevertedToLostAndFound, "saved aside"));

    std::map<std::string, Events> heard;
    // Gives each observer its own copy of `name`, so the returned closure stays valid after this
    // call, while all of them write into the one map.
    auto observer = [&heard](const std::string& name) {
      return [&heard, name](const SyncEngineActivityNotification& notification) {
        // Anything kept by mistake would show up as an "other" line and break the comparison with
        // the losses.
        std::string line = TellsLoss(notification) ? "loss " : "other ";
        if (notification.has_item_event()) {
          line += std::to_string(notification.item_event().primary_id());
        } else if (notification.operation_modification_event_size() > 0) {
          line += notification.operation_modification_event(0).opaque_text_2();
        }
        heard[name].push_back(line);
      };
    };
    client_->RegisterActivityObserver(observer("first"));
    // Never inside the registration: the host may not be ready for a call until it returned.
    EXPECT_TRUE(heard.empty());
    // Registered before any posted closure has run, so it is still in time for the kept losses and
    // must hear the same four as the first.
    client_->RegisterActivityObserver(observer("second"));
    platform_->RunExecuted();
    // A second round picks up closures that those of the first have posted in turn.
    platform_->RunExecuted();
    const Events losses{"loss 1", "loss 5", "loss undone", "loss saved aside"};
    EXPECT_EQ(heard["first"], losses);
    EXPECT_EQ(heard["second"], losses);

    // Told once: a later notification reaches the observers alone, and a later observer hears
    // none of what the others heard.
    client_->RegisterActivityObserver(observer("late"));
    // The late observer must hear just this one. If the losses were still kept after delivery, it
    // would hear the four old ones first; if they were told again to everyone, "first" would hold
    // more than its five lines.
    client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, kContentLostStatus, 6));
    platform_->RunExecuted();
    platform_->RunExecuted();
    EXPECT_EQ(heard["first"],
              (Events{"loss 1", "loss 5", "loss undone", "loss saved aside", "loss 6"}));
    EXPECT_EQ(heard["late"], (Events{"loss 6"}));
    client_.reset();
  }
}

// At the time of the second notification the observer is registered but the kept loss is still
// waiting for its turn. Handed straight to the observer, the second would give {"2", "1"}, so the
// core has to hold it back until the kept one has been told.
TEST_F(BrannicImplTest, ALossKeptForAnObserverComesBeforeWhatIsToldAfterTheRegistration) {
  Make();
  client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, kContentLostStatus, 1));
  Events heard;
  client_->RegisterActivityObserver([&heard](const SyncEngineActivityNotification& notification) {
    heard.push_back(std::to_string(notification.item_event().primary_id()));
  });
  // Told before the kept one's turn came: the kept one still comes first, and only once.
  client_->NotifyActivityObservers(ItemActivity(ItemEvent::ITEM_EVENT_3, fenwel::ds::SUCCESS, 2));
  platform_->RunExecuted();
  EXPECT_EQ(heard, (Events{"1", "2"}));
}

// Losses an earlier run kept that are damaged or cut short never stop the start-up: those read
// whole before the damage are told, to an observer registered before or after the start, and
// the damage is not kept once they were heard.
TEST_F(BrannicImplTest, DamagedKeptLossesAreToldUpToTheDamageAndTheStartGoesOn) {
  // Id 7 marks this loss, so the counting observer further down can tell it from anything else.
  const std::string loss = ItemActivity(kRunEndedEvent, kContentLostStatus, 7).SerializeAsString();
  // The stored form puts a length in front of each loss, and the line below writes that length as
  // a single byte. This holds for sizes below 128, so the test stops here if the message ever
  // grows past that.
  ASSERT_LT(loss.size(), 128u);
  const std::string whole = std::string(1, static_cast<char>(loss.size())) + loss;
  struct Case {
    const char* name;
    std::string stored;
    int told;
  };
  // Reading stops at the first damage and does not look for a later good entry: with the damage in
  // front, the whole loss behind it is not told. In "a loss cut short" the second entry keeps its
  // full length but lacks its last byte, so it would run one byte past the end, and the one loss
  // before it is told.
  const Case cases[] = {
      {"nothing", "", 0},
      {"one loss", whole, 1},
      {"a length past the end",
       whole + "\x7f"
               "ab",
       1},
      {"a length that never ends", whole + std::string(6, '\xff'), 1},
      {"bytes that are no notification", whole + "\x03\xff\xff\xff", 1},
      {"a loss cut short", whole + whole.substr(0, whole.size() - 1), 1},
      {"damage first",
       "\x05"
       "\xff\xff\xff\xff\xff" +
           whole,
       0},
  };
  // Numbers the store files, so each of the seven cases gets two fresh ones, one for each moment
  // of registration, and no kept loss is carried from one round to the next.
  int round = 0;
  for (const Case& c : cases) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (before ? ", observer before the start" : ""));
      options_.set_database_path(dir_.File("kept" + std::to_string(round++) + ".db"));
      components_.local_store = SqliteStoreImpl::Create("", nullptr, nullptr, &store_metrics_);
      Make();
      // This first run is there to open the store at its path, so that the bytes below have a file
      // to go to.
      ASSERT_EQ(Start(), SUCCESS);
      Status kept = UNKNOWN_STATUS;
      // Written past the client straight into the store, which is how bytes that the client would
      // not produce itself get there. The store is the plain SQLite one, and its answer is checked
      // right after the call.
      components_.local_store->SetUntoldLosses(c.stored, [&kept](Status status) { kept = status; });
      ASSERT_EQ(kept, SUCCESS);
      client_.reset();

      // A new store object on the same path: what the second client finds can come from the file
      // alone, as it would after a restart.
      components_.local_store = SqliteStoreImpl::Create("", nullptr, nullptr, &store_metrics_);
      Make();
      int told = 0;
      const auto hear = [&told](const SyncEngineActivityNotification& notification) {
        if (TellsLoss(notification) && notification.item_event().primary_id() == 7) ++told;
      };
      // Registered before the store has been read, so the losses have to wait for the start-up to
      // find them. In the other variant they are found first and wait for the observer.
      if (before) client_->RegisterActivityObserver(hear);
      ASSERT_EQ(Start(), SUCCESS);
      if (!before) client_->RegisterActivityObserver(hear);
      platform_->RunExecuted();
      platform_->RunExecuted();
      EXPECT_EQ(told, c.told);
      // What remains in the store is checked where a loss was told; for the other cases the test
      // makes no claim about it.
      if (c.told > 0) {
        // Differs from the expected empty string, so a read that never answered would fail the
        // test.
        std::string left = "unread";
        components_.local_store->GetUntoldLosses(
            [&left](Status, std::string encoded) { left = std::move(encoded); });
        EXPECT_EQ(left, "") << "what was heard is still kept";
      }
      client_.reset();
    }
  }
}

// A kept loss leaves the store only once the observers heard it: one whose calls are posted
// hears it when its posted call runs, and the store holds the loss until then.
TEST_F(BrannicImplTest, AKeptLossStaysStoredUntilEveryObserverHeardIt) {
  int round = 0;
  for (const bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "posted" : "direct");
    options_.set_database_path(dir_.File("heard" + std::to_string(round++) + ".db"));
    components_.local_store = SqliteStoreImpl::Create("", nullptr, nullptr, &store_metrics_);
    components_.post_observer_calls = posted;
    Make();
    ASSERT_EQ(Start(), SUCCESS);
    // Reads the store directly, not through the client, so it shows what would survive if the
    // process ended at that moment.
    const auto stored = [this] {
      std::string encoded;
      components_.local_store->GetUntoldLosses(
          [&encoded](Status, std::string kept) { encoded = std::move(kept); });
      return encoded;
    };
    client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, kContentLostStatus, 1));
    // With no observer registered, the loss must already be in the store when Notify returns;
    // nothing has been posted and run in between.
    ASSERT_NE(stored(), "") << "the loss was not kept";
    std::vector<bool> kept_when_heard;
    // The observer looks into the store during its own call. The expected single `true` says two
    // things: it was called once, and the loss had not yet been removed. Removing it before the
    // call would lose it if the process ended in between.
    client_->RegisterActivityObserver(
        [&](const SyncEngineActivityNotification&) { kept_when_heard.push_back(stored() != ""); });
    // Several rounds, because the delivery may be posted, and so may what follows once it has been
    // heard.
    for (int i = 0; i < 4; ++i) platform_->RunExecuted();
    EXPECT_EQ(kept_when_heard, std::vector<bool>{true});
    EXPECT_EQ(stored(), "") << "what was heard is still kept";
    client_.reset();
  }
}

// The client is made but not started, so the loss waits in the client itself. Shutdown has to drop
// it: an observer registered afterwards is accepted but hears nothing.
TEST_F(BrannicImplTest, ALossNobodyHeardGoesWithTheShutdown) {
  Make();
  client_->NotifyActivityObservers(ItemActivity(kRunEndedEvent, kContentLostStatus, 1));
  client_->Shutdown();
  int heard = 0;
  client_->RegisterActivityObserver([&heard](const SyncEngineActivityNotification&) { ++heard; });
  platform_->RunExecuted();
  EXPECT_EQ(heard, 0);
}

TEST_F(BrannicImplTest, AccountIsRefreshedOnlyAfterAPollThatFetchedChanges) {
  ASSERT_EQ(Start(), SUCCESS);
  for (int32_t fetched : {0, 5}) {
    SCOPED_TRACE(fetched);
    // The events of the start-up or of the previous poll would otherwise be searched as well.
    events_->clear();
    engine_->poll_result.fetched_change_count = fetched;
    Status status = UNKNOWN_STATUS;
    // Differs from both expected counts, so a count of 0 proves that the callback ran.
    int32_t reported = -1;
    client_->PollForChanges([&](Status s, const PollResult& result) {
      status = s;
      reported = result.fetched_change_count;
    });
    EXPECT_EQ(status, SUCCESS);
    EXPECT_EQ(reported, fetched);
    bool refreshed =
        std::find(events_->begin(), events_->end(), "cloud GetAccount") != events_->end();
    EXPECT_EQ(refreshed, fetched > 0);
  }
}

// The reset comes first, and the poll follows if the reset gave SUCCESS or PARTIAL_RESULTS. After
// that the poll's status is the answer: a good reset followed by an offline poll gives
// UNAVAILABLE_WHILE_OFFLINE with the backfill message. A failed reset is answered directly,
// without a poll.
TEST_F(BrannicImplTest, ResetCacheReportsTheStepThatFailed) {
  struct Case {
    Status reset;
    Status poll;
    Status answered;
    std::string message;
  };
  const Case cases[] = {
      {SUCCESS, SUCCESS, SUCCESS, ""},
      {PARTIAL_RESULTS, PARTIAL_RESULTS, PARTIAL_RESULTS, ""},
      {SUCCESS, UNAVAILABLE_WHILE_OFFLINE, UNAVAILABLE_WHILE_OFFLINE, "Error performing backfill."},
      {GENERIC_ERROR, SUCCESS, GENERIC_ERROR, "Error resetting local store."},
  };
  ASSERT_EQ(Start(), SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(Status_Name(c.reset) + "/" + Status_Name(c.poll));
    events_->clear();
    engine_->reset_status = c.reset;
    engine_->poll_status = c.poll;
    Status status = UNKNOWN_STATUS;
    // Lets the test tell an empty message that was passed from a callback that did not run.
    std::string message = "unset";
    client_->ResetCache([&](Status s, const std::string& text) {
      status = s;
      message = text;
    });
    EXPECT_EQ(status, c.answered);
    EXPECT_EQ(message, c.message);
    bool polled =
        std::find(events_->begin(), events_->end(), "engine PollForChanges") != events_->end();
    EXPECT_EQ(polled, c.reset == SUCCESS || c.reset == PARTIAL_RESULTS);
  }
}

// Records its own destruction into the events, so a test sees when the client let go of it.
struct DestructionMark {
  DestructionMark(std::shared_ptr<Events> events, std::string name)
      : events(std::move(events)), name(std::move(name)) {}
  // Runs when the last shared pointer to the mark goes. Captured in a closure, the mark therefore
  // records the moment the client destroys that closure.
  ~DestructionMark() { events->push_back(name); }
  std::shared_ptr<Events> events;
  std::string name;
};

TEST_F(BrannicImplTest, ShutdownStopsEverythingInOrder) {
  ASSERT_EQ(Start(), SUCCESS);
  events_->clear();
  auto observer_mark = std::make_shared<DestructionMark>(events_, "observer destroyed");
  client_->RegisterChangeNotifyObserver([observer_mark](const fenwel::ds::ListChangesResponse&) {});
  auto waiting_mark = std::make_shared<DestructionMark>(events_, "waiting closure destroyed");
  // The client is put offline first so that the closure on the next line has to wait. Online, it
  // would have no reason to stay around until the shutdown.
  engine_->parts.network_change_notifier->OnNetworkStatusChange(false);
  engine_->parts.network_change_notifier->RunClosureWhenOnline([waiting_mark] {});
  bool posted_ran = false;
  engine_->parts.task_runner->PostTask(Location("Test", "test", 0),
                                       [&posted_ran] { posted_ran = true; });
  // The test gives up its own references, so the closures held by the client are the last owners
  // of the marks and their destruction is what gets recorded.
  observer_mark.reset();
  waiting_mark.reset();

  // The engine stops first, then observers and waiting closures go, and the cloud source stops
  // last. The closure posted to the task runner before the shutdown is still in the platform's
  // queue, and must do nothing when the platform runs it afterwards.
  client_->Shutdown();
  EXPECT_TRUE(client_->HasShutdown());
  EXPECT_EQ(*events_, (Events{"engine Shutdown", "observer destroyed", "waiting closure destroyed",
                              "cloud Shutdown"}));
  platform_->RunExecuted();
  EXPECT_FALSE(posted_ran);

  // A second Shutdown repeats the steps; destroying the client afterwards does not.
  events_->clear();
  // The observers and the waiting closure are already gone, so just the two shutdown calls appear
  // again.
  client_->Shutdown();
  EXPECT_EQ(*events_, (Events{"engine Shutdown", "cloud Shutdown"}));
  events_->clear();
  client_.reset();
  EXPECT_EQ(*events_, Events{});
}

// The thread joins before the checks, so the shutdown has completed by then. Being on the wrong
// thread is logged but does not make the call return early.
TEST_F(BrannicImplTest, ShutdownOnAnotherThreadIsReportedAndStillRuns) {
  ScopedLogCapture log;
  ASSERT_EQ(Start(), SUCCESS);
  std::thread([this] { client_->Shutdown(); }).join();
  EXPECT_TRUE(log.sink().Contains("brannic_impl:"));
  EXPECT_TRUE(log.sink().Contains("vs construction thread-ID"));
  EXPECT_TRUE(client_->HasShutdown());
}

// The events are the same two as for an explicit Shutdown. A client that was already shut down
// adds none when it is destroyed, as the test of the shutdown order shows.
TEST_F(BrannicImplTest, DestroyingARunningClientShutsItDown) {
  ASSERT_EQ(Start(), SUCCESS);
  events_->clear();
  client_.reset();
  EXPECT_EQ(*events_, (Events{"engine Shutdown", "cloud Shutdown"}));
}

TEST_F(BrannicImplTest, StoredQueryResultsGoToTheEngineUntilShutdown) {
  // Makes the client without starting it, so the first call below meets a core that has no engine
  // yet.
  Make();
  Status early = UNKNOWN_STATUS;
  OwnedItemList early_items;
  early_items.push_back(std::make_unique<fenwel::ds::Item>());
  client_->StoreQueryResults(nullptr, false, 0, std::move(early_items),
                             [&](Status status, OwnedItemList back) {
                               early = status;
                               EXPECT_EQ(back.size(), 1u);
                             });
  // Before the start there is no engine to store anything; the page still gets its items.
  EXPECT_NE(early, SUCCESS);
  // Together with the check above, this shows that the callback ran and brought a failure, not
  // that it was skipped.
  EXPECT_NE(early, UNKNOWN_STATUS);

  ASSERT_EQ(Start(), SUCCESS);
  auto query = std::make_unique<fenwel::ds::ItemQueryRequest>();
  query->set_starred(true);
  // Taken before the query is moved into the call, as the pointer is null from then on.
  const std::string serialized = query->SerializeAsString();
  OwnedItemList items;
  items.push_back(std::make_unique<fenwel::ds::Item>());
  int answers = 0;
  size_t stored = 0;
  client_->StoreQueryResults(std::move(query), true, 4, std::move(items),
                             [&](Status status, OwnedItemList back) {
                               ++answers;
                               EXPECT_EQ(status, SUCCESS);
                               stored = back.size();
                             });
  // The engine double answers within the call, so exactly one answer must be there without any
  // closure being run.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(stored, 1u);
  EXPECT_EQ(engine_->migrated_query, serialized);
  EXPECT_TRUE(engine_->migrated_exhausted);
  EXPECT_EQ(engine_->migrated_id_count, 4);

  client_->Shutdown();
  events_->clear();
  // After the shutdown the call is dropped: the callback is not run, so the count stays at 1, and
  // nothing reaches the engine. A caller must not count on an answer here, unlike before the
  // start, where it gets an error and its items back.
  client_->StoreQueryResults(nullptr, false, 0, OwnedItemList(),
                             [&](Status, OwnedItemList) { ++answers; });
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(*events_, Events{});
}

TEST_F(BrannicImplTest, NetworkChangesReachTheNotifierWhileItExists) {
  ScopedLogCapture log;
  // Set before the start, because the notifier takes its first state from the platform; no change
  // has been reported yet when it is first asked.
  platform_->set_online(false);
  ASSERT_EQ(Start(), SUCCESS);
  std::shared_ptr<NetworkChangeNotifier> notifier = engine_->parts.network_change_notifier;
  EXPECT_FALSE(notifier->IsOnline());
  platform_->ReportNetworkChange(true);
  EXPECT_TRUE(notifier->IsOnline());
  EXPECT_TRUE(log.sink().Contains("got notified of network change to online"));

  std::weak_ptr<NetworkChangeNotifier> weak = notifier;
  // Drops the test's own reference, so that the client is what keeps the notifier alive and the
  // expiry check after the reset means something.
  notifier.reset();
  client_.reset();
  ASSERT_TRUE(weak.expired());
  size_t lines = log.sink().lines().size();
  // The platform outlives the client and can still report a change. The unchanged number of log
  // lines shows that the report no longer reaches a notifier.
  platform_->ReportNetworkChange(false);
  EXPECT_EQ(log.sink().lines().size(), lines);
}

TEST_F(BrannicImplTest, BackgroundThreadFlagGivesTheFacadeInFrontOfACore) {
  // The same Create call gives two different types, chosen by this flag alone. Neither client is
  // started; the test looks at the type behind the common interface.
  components_.use_background_thread = true;
  std::shared_ptr<Brannic> facade = BrannicImpl::Create(components_);
  EXPECT_NE(dynamic_cast<BackgroundThreadBrannicDecoratorImpl*>(facade.get()), nullptr);
  components_.use_background_thread = false;
  std::shared_ptr<Brannic> core = BrannicImpl::Create(components_);
  EXPECT_NE(dynamic_cast<BrannicImpl*>(core.get()), nullptr);
}

TEST_F(BrannicImplTest, BadComponentsAndASecondStartAreRefused) {
  ScopedLogCapture log;
  // A copy, so that taking away the cloud store leaves the fixture's components complete for the
  // Start below.
  BrannicComponents missing = components_;
  missing.cloud_store.reset();
  EXPECT_EQ(BrannicImpl::Create(missing), nullptr);

  ASSERT_EQ(Start(), SUCCESS);
  // Remembered to show that the refused second start leaves the running engine in place and does
  // not build another.
  SyncEngine* first_engine = client_->sync_engine();
  Status second = UNKNOWN_STATUS;
  // The refusal is answered within the call, so the status can be checked without running
  // closures.
  client_->Initialize(options_, [&](Status status) { second = status; });
  EXPECT_EQ(second, GENERIC_ERROR);
  EXPECT_EQ(client_->sync_engine(), first_engine);
}

}  // namespace
}  // namespace brannic
