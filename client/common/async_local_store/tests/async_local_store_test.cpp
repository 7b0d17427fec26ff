// The asynchronous store front over a real SQLite file: threads and clones by option, the
// callback registry, ordering through Shutdown, the query paths and the result cache. The engine
// thread is a real Thread; every call is entered on it, as the facade does.
#include "client/common/async_local_store/async_local_store.h"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "client/base/tests/test_support.h"
#include "client/common/tests/sqlite_store_fixture.h"
#include "client/proto/query_requests.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

using fenwel::ds::ItemQueryRequest;
using testing::ScopedLogCapture;

// The largest 32-bit signed value, used as a page size that cuts nothing. A smaller size would
// keep the answer out of the cache.
constexpr int kAll = 2147483647;

// Sets the change flags so that PersistItem does not take parents, local properties or the local
// title as untouched. The team-space tests depend on their local properties being written.
PersistItemOptions AllChanged() {
  PersistItemOptions options;
  options.parents_changed = options.local_only_properties_changed = true;
  options.local_title_changed = true;
  return options;
}

fenwel::ds::Item MakeItem(const std::string& id, int64_t stable_id) {
  fenwel::ds::Item item;
  item.set_id(id);
  item.set_stable_id(stable_id);
  item.set_title(id);
  item.set_mime_type("text/plain");
  return item;
}

// Threads of this process whose kernel name is `name`.
int ThreadsNamed(const std::string& name) {
  // Each numeric directory under /proc/self/task is one thread, and its comm file holds the kernel
  // name, cut to 15 characters. A longer `name` would match nothing; "AsyncLocalStore" is exactly
  // 15.
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    // A thread may exit between readdir and the open. The read then fails, `line` stays empty and
    // the thread is not counted.
    std::string line;
    std::getline(comm, line);
    if (line == name) ++count;
  }
  closedir(dir);
  return count;
}

// A thread names itself only once it runs, and a joined thread stays listed while the kernel
// finishes its exit: the count once it reaches `expected`, or after the wait's limit.
int ThreadsNamedOnceSettled(const std::string& name, int expected) {
  // The result of the wait is ignored: counting again gives the caller's EXPECT the real number to
  // print if the wait ran out.
  testing::WaitFor([&] { return ThreadsNamed(name) == expected; });
  return ThreadsNamed(name);
}

// engine_ plays the construction thread while the test body runs on gtest's own. Calls go in
// through OnEngine and answers come out through promises. Do not wait for a posted answer inside
// an OnEngine task: the reply is queued on engine_ behind that very task and could not run.
class AsyncStoreTest : public ::testing::Test {
 protected:
  AsyncStoreTest() {
    options_.set_database_path(dir_.File("store.db"));
    options_.set_schema_group(options::FS);
    default_fields_ = {fenwel::ds::TITLE, fenwel::ds::ID};
  }
  ~AsyncStoreTest() override {
    // The front is torn down on the thread that made it, and before the pool, to which it holds a
    // raw pointer. async_ may be null already, as some tests destroy it themselves.
    OnEngine([this] {
      if (async_) async_->Shutdown();
      async_.reset();
      pool_.reset();
    });
    // Lets replies still queued on the engine run while the fixture's members exist.
    Flush();
  }

  // Runs `fn` on the engine thread and waits for it.
  void OnEngine(std::function<void()> fn) {
    // Not to be called from the engine thread, where it would wait for a task that cannot start.
    // An ASSERT that fails inside `fn` returns from `fn` alone: the promise is still set and the
    // test goes on.
    std::promise<void> done;
    engine_.PostTask(Location("OnEngine", "test", __LINE__), [&] {
      fn();
      done.set_value();
    });
    // The task captures by reference, so this function must not return before it has finished.
    done.get_future().wait();
  }
  // Lets the engine run what is queued now and what those tasks post to it, a few rounds deep.
  void Flush(int rounds = 8) {
    // Each round waits for a task queued behind the present ones, so a reply that posts another
    // task needs one more round. It does not wait for the worker threads: their replies are
    // covered only if already queued.
    for (int i = 0; i < rounds; ++i) OnEngine([] {});
  }
  template <typename T>
  T Await(std::promise<T>* promise) {
    // A promise gives out its future once, so each promise can be awaited a single time.
    return promise->get_future().get();
  }

  // Makes and initializes the store front; returns Initialize's status.
  Status Start(bool cache, bool sync_clone, bool query_thread) {
    // Flags are switched on here and not off, so a test that starts more than once has to renew
    // options_ itself.
    if (cache) options_.set_opaque_flag_24(true);
    if (sync_clone) options_.set_use_second_store_connection(true);
    if (query_thread) options_.set_use_query_thread(true);
    std::promise<Status> result;
    OnEngine([&] {
      // Made inside the engine task, so that the engine counts as the construction thread.
      // Assigning pool_ destroys an earlier pool; a front that still used it must be gone by then.
      pool_ = std::make_unique<ExecutionContextPool>();
      store_ = SqliteStoreImpl::Create("");
      async_ =
          std::make_shared<AsyncLocalStore>(engine_.task_runner(), store_, pool_.get(), nullptr);
      async_->Initialize(options_, default_fields_, &delegate_, 0,
                         [&](Status status) { result.set_value(status); });
    });
    return Await(&result);
  }

  void Persist(const std::vector<fenwel::ds::Item>& items) {
    std::promise<void> done;
    OnEngine([&] {
      // PersistItem is a direct accessor, so it is entered from the worker thread and not from the
      // engine.
      async_->ScheduleWork(Location("Persist", "test", __LINE__), [&] {
        // Copied, because PersistItem takes a pointer to an item it may change.
        for (fenwel::ds::Item item : items)
          ASSERT_EQ(async_->PersistItem(&item, AllChanged()), SUCCESS);
        done.set_value();
      });
    });
    done.get_future().wait();
  }
  void PersistN(int count) {
    std::vector<fenwel::ds::Item> items;
    for (int i = 1; i <= count; ++i) items.push_back(MakeItem("id" + std::to_string(i), i));
    Persist(items);
  }

  // Enters Query on the engine; tells whether it answered before returning, waits for the page.
  std::shared_ptr<LocalQueryPage> RunQuery(int page_size, const ItemQueryRequest& request,
                                           bool* inline_answer = nullptr) {
    std::promise<std::shared_ptr<LocalQueryPage>> page;
    auto answered_flag = std::make_shared<bool>(false);
    OnEngine([&] {
      bool& answered = *answered_flag;
      async_->Query(page_size, request, [&page, answered_flag](std::shared_ptr<LocalQueryPage> p) {
        *answered_flag = true;
        page.set_value(std::move(p));
      });
      // Read in the same engine task as the call, before any posted reply can run there, so true
      // means that the callback ran within Query.
      if (inline_answer) *inline_answer = answered;
    });
    return Await(&page);
  }
  // Every stored item counts as cached, so whole queries answer SUCCESS, not partial results.
  void MakeFull() {
    std::promise<Status> set;
    // SetCacheType also empties the query cache, so a test calls this before it fills the cache.
    OnEngine([&] { async_->SetCacheType(FULL, [&](Status s) { set.set_value(s); }); });
    ASSERT_EQ(Await(&set), SUCCESS);
  }
  // The cache belongs to the construction thread, so its size is read there.
  size_t CacheSize() {
    size_t size = 0;
    OnEngine([&] { size = async_->query_cache().size(); });
    return size;
  }

  // Declared first and so destroyed last: the members below can still refer to its task runner
  // while they go.
  Thread engine_{"engine", nullptr};
  testing::TempDir dir_;
  options::InitializeOptions options_;
  std::set<fenwel::ds::ItemFieldSelector> default_fields_;
  // Initialize receives its address, so it is a member that outlasts the front rather than a local
  // of Start.
  PlatformDelegateHolder delegate_ = std::make_unique<testing::LengthHashDelegate>();
  std::unique_ptr<ExecutionContextPool> pool_;
  // Shared with the front, so the store object lives on after async_ is reset; it is the front's
  // Shutdown that closes it.
  std::shared_ptr<SqliteStoreImpl> store_;
  std::shared_ptr<AsyncLocalStore> async_;
};

// ---------------------------------------------------------------------------------------------
// Creation, threads, clones

TEST_F(AsyncStoreTest, OptionsChooseThreadsClonesAndCache) {
  // The query thread is what adds a thread; a synchronous clone costs a request id alone. The
  // third row has both, so it expects 2 threads and 1 + 1 + 1 = 3 ids.
  struct Case {
    bool cache, sync_clone, query_thread;
    int threads;
  } cases[] = {{false, false, false, 1},
               {false, false, true, 2},
               {true, true, true, 2},
               {false, true, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cache << c.sync_clone << c.query_thread);
    // Start does not clear flags, so each case begins with fresh options, and the path and schema
    // group from the fixture's constructor have to be set again.
    options_ = options::InitializeOptions();
    options_.set_database_path(dir_.File("store.db"));
    options_.set_schema_group(options::FS);
    ASSERT_EQ(Start(c.cache, c.sync_clone, c.query_thread), SUCCESS);
    // "AsyncLocalStore Query" is cut to the same 15 kernel characters.
    EXPECT_EQ(ThreadsNamedOnceSettled("AsyncLocalStore", c.threads), c.threads);
    std::string worker;
    std::promise<void> ran;
    OnEngine([&] {
      async_->ScheduleWork(Location("t", "test", __LINE__), [&] {
        // The Thread object keeps its full name, which tells the worker from the query thread
        // where the kernel's cut name cannot.
        worker = Thread::Current()->name();
        ran.set_value();
      });
    });
    ran.get_future().wait();
    EXPECT_EQ(worker, "AsyncLocalStore");
    // One id per initialized store: main, then the clones.
    uint64_t ids = 0;
    OnEngine([&] { ids = async_->next_request_id(); });
    EXPECT_EQ(ids, 1u + c.sync_clone + c.query_thread);
    // The database file carries over between cases, so from the second round on this writes the
    // same two items again.
    PersistN(2);
    MakeFull();
    ItemQueryRequest request;
    RunQuery(kAll, request);
    // The query is whole and successful, so the cache option alone decides whether it is kept.
    EXPECT_EQ(CacheSize(), c.cache ? 1u : 0u);
    // The front has to go before the next round, as Start replaces the pool it points to.
    OnEngine([&] {
      async_->Shutdown();
      async_.reset();
    });
    EXPECT_EQ(ThreadsNamedOnceSettled("AsyncLocalStore", 0), 0);
  }
}

TEST_F(AsyncStoreTest, MainStoreFailureStopsBeforeClonesAndReachesCallback) {
  // The folder does not exist, and SQLite creates a missing file but not its directories, so
  // opening fails.
  options_.set_database_path(dir_.File("missing/folder/store.db"));
  // Both clones are asked for. The failure must keep them from being initialized, yet both threads
  // exist by then and stay until Shutdown.
  Status status = Start(false, true, true);
  EXPECT_NE(status, SUCCESS);
  EXPECT_NE(status, INTERRUPTED);
  // The clones were never initialized: only the main store's request id was used.
  uint64_t ids = 0;
  OnEngine([&] { ids = async_->next_request_id(); });
  EXPECT_EQ(ids, 1u);
  // The query thread has run nothing yet.
  EXPECT_EQ(ThreadsNamedOnceSettled("AsyncLocalStore", 2), 2);
}

TEST_F(AsyncStoreTest, RequestIdsGrowByOneAcrossOperations) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  std::vector<uint64_t> seen;
  std::promise<void> done;
  // Replies are posted to the engine and cannot run during this task, so the numbers show
  // registration alone: 1 left by Initialize, then one more for each entry.
  OnEngine([&] {
    seen.push_back(async_->next_request_id());
    async_->SetLargestChangeId(7, [](Status) {});
    seen.push_back(async_->next_request_id());
    async_->GetRootId([](Status, const std::string&) {});
    seen.push_back(async_->next_request_id());
    // Entered last on a worker that keeps order, so its answer means the two before it were
    // answered as well.
    async_->GetLargestChangeId([&](Status, int64_t) { done.set_value(); });
    seen.push_back(async_->next_request_id());
  });
  done.get_future().wait();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 4}));
  size_t parked = 1;
  // This task is queued behind the reply that set the promise, so that reply has finished by the
  // time the count is read.
  OnEngine([&] { parked = async_->parked_callback_count(); });
  EXPECT_EQ(parked, 0u);
}

TEST_F(AsyncStoreTest, RepliesAfterDestructionNeverRunAndParkedCallbacksDieUncalled) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  bool called = false;
  // Captured by the callback below, so the weak pointer expires only when the callback itself has
  // been destroyed and not merely left uncalled.
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  OnEngine([&] {
    async_->GetLargestChangeId([&called, sentinel](Status, int64_t) { called = true; });
    // The reply is now queued behind this task on the engine; the object goes first.
    async_->Shutdown();
    async_.reset();
  });
  // Drops the test's own reference, which leaves the callback as the one possible holder.
  sentinel.reset();
  // Runs the queued reply, which must find nobody left to answer.
  Flush();
  EXPECT_FALSE(called);
  EXPECT_TRUE(watch.expired());
}

TEST_F(AsyncStoreTest, ShutdownRunsEveryEarlierOperationBeforeTheStoreShutdown) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  std::vector<std::string> answers;
  OnEngine([&] {
    async_->SetLargestChangeId(41,
                               [&](Status s) { answers.push_back("set " + std::to_string(s)); });
    async_->IncrementLocalCounter(
        500, [&](Status s, int64_t) { answers.push_back("inc " + std::to_string(s)); });
    async_->SetRootId("root", [&](Status s) { answers.push_back("root " + std::to_string(s)); });
    // Joins the worker, so all three replies are queued behind this task when it returns. Unlike
    // in the test before, async_ stays alive, so they do reach their callbacks in the flush.
    async_->Shutdown();
    async_->Shutdown();  // a second one does nothing
  });
  Flush();
  // The strings must come in order of entry. A missing one would mean that Shutdown overtook an
  // operation.
  EXPECT_EQ(answers, (std::vector<std::string>{"set 1", "inc 1", "root 1"}));
  // Written through to the file before the store closed.
  auto reopened = SqliteStoreImpl::Create("");
  Status status = UNKNOWN_STATUS;
  // Used without the front, this store answers before Initialize returns, so `status` can be read
  // on the next line.
  reopened->Initialize(options_, default_fields_, &delegate_, 0, [&](Status s) { status = s; });
  ASSERT_EQ(status, SUCCESS);
  int64_t change_id = 0;
  reopened->GetLargestChangeId([&](Status, int64_t value) { change_id = value; });
  EXPECT_EQ(change_id, 41);
  std::string root;
  EXPECT_EQ(reopened->GetRootIdSync(&root), SUCCESS);
  EXPECT_EQ(root, "root");
  reopened->Shutdown();
}

TEST_F(AsyncStoreTest, OperationsAnswerInEntryOrderAndTakeAndClearNeverRepeats) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  std::vector<std::string> first, second;
  std::promise<void> done;
  OnEngine([&] {
    async_->PersistPrefetchedCloudIds({"a", "b", "c"}, [](Status) {});
    async_->TakePrefetchedCloudIds(2, [&](Status, std::vector<std::string> ids) { first = ids; });
    async_->TakePrefetchedCloudIds(5, [&](Status, std::vector<std::string> ids) {
      second = ids;
      done.set_value();
    });
  });
  // `first` is set by an earlier answer on the same engine thread, so waiting for the later one is
  // enough to read both.
  done.get_future().wait();
  // Three ids were stored: taking 2 leaves 1, so asking for 5 gets a single id. Which ids come out
  // first is left open.
  EXPECT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  for (const std::string& id : first) EXPECT_NE(id, second[0]);
}

TEST_F(AsyncStoreTest, AccessorOnConstructionThreadLogsAndStillAnswers) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  PersistN(1);
  ScopedLogCapture log(ERROR);
  fenwel::ds::Item item;
  Status on_engine = UNKNOWN_STATUS;
  uint64_t engine_id = 0;
  OnEngine([&] {
    // The log line quotes the id of the offending thread, so it is noted here for the comparison
    // below.
    engine_id = GetCurrentThreadId();
    // Entered straight on the construction thread, without ScheduleWork, to provoke the error
    // line. The wrong thread costs a log entry, not the answer.
    on_engine = async_->GetItem("id1", &item);
  });
  EXPECT_EQ(on_engine, SUCCESS);
  EXPECT_EQ(item.id(), "id1");
  EXPECT_TRUE(log.sink().Contains(
      "Running on construction thread (ID: " + std::to_string(engine_id) + ")"));
  EXPECT_TRUE(log.sink().Contains("AssertNotCalledOnConstructionThread"));
  EXPECT_TRUE(log.sink().Contains("client/common/async_local_store:async_local_store:"));
  const size_t lines = log.sink().lines().size();
  PersistN(1);  // the accessor inside ScheduleWork is quiet
  EXPECT_EQ(log.sink().lines().size(), lines);
}

TEST_F(AsyncStoreTest, UpdateTeamFenwelPropertiesFromAnotherThreadAnswersOnTheEngine) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  ScopedLogCapture log(ERROR);
  std::promise<uint64_t> answered_on;
  // Called from the test's own thread on purpose: the method must move to the engine before it
  // touches state bound to that thread. Empty arguments will do, as only the route matters.
  async_->UpdateTeamFenwelProperties({}, {},
                                     [&](Status) { answered_on.set_value(GetCurrentThreadId()); });
  uint64_t engine_id = 0;
  OnEngine([&] { engine_id = GetCurrentThreadId(); });
  EXPECT_EQ(Await(&answered_on), engine_id);
  EXPECT_FALSE(log.sink().Contains("Current thread-ID"));
}

// A team-space query on the query clone records the space's use through its parent, this
// object, which applies it to the main store on the worker thread and answers later.
TEST_F(AsyncStoreTest, TeamSpaceUseFromTheQueryCloneReachesTheMainStore) {
  ASSERT_EQ(Start(false, false, true), SUCCESS);
  std::vector<fenwel::ds::Item> spaces;
  for (int i = 0; i < 2; ++i) {
    fenwel::ds::Item space = MakeItem("tf" + std::to_string(i), 60 + i);
    space.set_team_fenwel_id(space.id());
    space.set_team_fenwel_stable_id(space.stable_id());
    // tf0 starts at 0 and tf1 at 1. Using tf0 has to lift it above both, to 2.
    SetLocalOnlyInt64Property(kTfLastUsedKey, i, &space);
    spaces.push_back(space);
  }
  Persist(spaces);
  ItemQueryRequest request;
  request.add_team_fenwel_id("tf0");
  RunQuery(kAll, request);
  // The clone posted its hop to the engine before the page, so the update is queued on the
  // worker ahead of this read.
  int64_t last_used = -1;
  std::promise<void> read;
  OnEngine([&] {
    async_->ScheduleWork(Location("t", "test", __LINE__), [&] {
      auto property = async_->GetLocalProperty("tf0", kTfLastUsedKey);
      if (property) last_used = property->int64_value();
      read.set_value();
    });
  });
  read.get_future().wait();
  EXPECT_EQ(last_used, 2);
}

// ---------------------------------------------------------------------------------------------
// Queries and the cache

TEST_F(AsyncStoreTest, FullSuccessfulPostedQueryIsCachedAndAnswersInline) {
  // Without a synchronous clone the first query must be posted, so an inline answer later on can
  // come only from the cache.
  ASSERT_EQ(Start(true, false, true), SUCCESS);
  PersistN(3);
  MakeFull();
  ItemQueryRequest request;
  // Starts out as the opposite of the expected value, so the check below shows that RunQuery
  // really set it.
  bool inline_answer = true;
  auto page = RunQuery(kAll, request, &inline_answer);
  EXPECT_FALSE(inline_answer);
  ASSERT_TRUE(page);
  OnEngine([&] {
    EXPECT_EQ(page->QueryResponse()->status(), fenwel::ds::SUCCESS);
    EXPECT_EQ(page->QueryResponse()->item_size(), 3);
  });
  // Another page size than the first query's still hits: the lookup goes by the request alone, and
  // the cached page gives all 3 items although 10 were asked for.
  auto cached = RunQuery(10, request, &inline_answer);
  EXPECT_TRUE(inline_answer);
  OnEngine([&] {
    EXPECT_EQ(cached->QueryResponse()->item_size(), 3);
    bool next_called = false;
    cached->GetNextQueryPage([&](std::shared_ptr<LocalQueryPage> next) {
      next_called = true;
      EXPECT_FALSE(next);
    });
    EXPECT_TRUE(next_called);
    cached->GetCachingInfo([](CachingInfo info) {
      EXPECT_FALSE(info.store_query);
      EXPECT_FALSE(info.store_items);
    });
    // A shared response is handed out as a fresh copy every time.
    auto a = cached->ReleaseResponsePtr();
    auto b = cached->ReleaseResponsePtr();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
  });
}

TEST_F(AsyncStoreTest, PartialOrFailedResultsAreNeverCached) {
  ASSERT_EQ(Start(true, true, false), SUCCESS);
  PersistN(3);
  MakeFull();
  ItemQueryRequest plain;
  RunQuery(2, plain);  // posted, partial page size
  EXPECT_EQ(CacheSize(), 0u);
  ItemQueryRequest failing;
  // A field the local store cannot answer. The page size is unlimited here, so it is the status
  // that must keep the result out.
  failing.add_fields(fenwel::ds::QUOTA_BYTES_USED);
  auto page = RunQuery(kAll, failing);
  OnEngine([&] { EXPECT_EQ(page->QueryResponse()->status(), fenwel::ds::UNSUPPORTED); });
  EXPECT_EQ(CacheSize(), 0u);
  // The inline path keeps to the same rule.
  ItemQueryRequest by_id;
  // A lookup by id runs inline on the synchronous clone, where the plain query above was posted.
  by_id.set_id("id1");
  bool inline_answer = false;
  // The page size has room for the one matching item, yet a limited request is still not kept.
  RunQuery(1, by_id, &inline_answer);
  EXPECT_TRUE(inline_answer);
  EXPECT_EQ(CacheSize(), 0u);
  by_id.add_fields(fenwel::ds::QUOTA_BYTES_USED);
  RunQuery(kAll, by_id, &inline_answer);
  EXPECT_TRUE(inline_answer);
  EXPECT_EQ(CacheSize(), 0u);
  // The same request without the unsupported field, now whole and successful, becomes the first
  // entry in the cache.
  by_id.clear_fields();
  RunQuery(kAll, by_id, &inline_answer);
  EXPECT_EQ(CacheSize(), 1u);
  RunQuery(kAll, by_id, &inline_answer);
  EXPECT_TRUE(inline_answer);
}

TEST_F(AsyncStoreTest, PostedPagesHandTheirResponseOutOnceAndPageOn) {
  ASSERT_EQ(Start(false, false, true), SUCCESS);
  PersistN(5);
  MakeFull();
  ItemQueryRequest request;
  auto page = RunQuery(2, request);
  std::promise<std::shared_ptr<LocalQueryPage>> next;
  OnEngine([&] {
    // Taking the response must not disturb the page's place in the result: the next page is asked
    // for after it.
    auto owned = page->ReleaseResponsePtr();
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->item_size(), 2);
    EXPECT_FALSE(page->ReleaseResponsePtr());
    page->GetNextQueryPage([&](std::shared_ptr<LocalQueryPage> p) { next.set_value(p); });
  });
  auto second = Await(&next);
  ASSERT_TRUE(second);
  OnEngine([&] {
    // Five items by twos: this page has 2 as well, and a third would have 1.
    EXPECT_EQ(second->QueryResponse()->item_size(), 2);
    // The second page must move on and not begin again with the first item.
    EXPECT_NE(second->QueryResponse()->item(0).id(), "id1");
  });
}

TEST_F(AsyncStoreTest, CommitClearsTheCacheOnEntryAndBeforeItsCallback) {
  ASSERT_EQ(Start(true, true, false), SUCCESS);
  PersistN(2);
  MakeFull();
  ItemQueryRequest by_id;
  by_id.set_id("id1");
  RunQuery(kAll, by_id);
  ASSERT_EQ(CacheSize(), 1u);
  std::promise<int64_t> transaction;
  OnEngine(
      [&] { async_->BeginTransaction([&](Status, int64_t id) { transaction.set_value(id); }); });
  int64_t id = Await(&transaction);
  std::promise<size_t> size_in_callback;
  // Everything here is one engine task, so the commit's reply cannot run in between and the cache
  // is seen while the commit is still pending.
  OnEngine([&] {
    async_->CommitTransaction(id, [&](Status status) {
      EXPECT_EQ(status, SUCCESS);
      size_in_callback.set_value(async_->query_cache().size());
    });
    EXPECT_EQ(async_->query_cache().size(), 0u);
    // Filled again while the commit is pending...
    async_->Query(kAll, by_id, [](std::shared_ptr<LocalQueryPage>) {});
    // The lookup by id ran inline on the synchronous clone, so its result is in the cache by the
    // time Query returns.
    EXPECT_EQ(async_->query_cache().size(), 1u);
  });
  // ...and emptied before the caller learns the outcome.
  EXPECT_EQ(Await(&size_in_callback), 0u);
  // Rollback leaves it; Reset and ResetFence clear it on entry.
  RunQuery(kAll, by_id);
  std::promise<void> rolled;
  // No transaction with this id was begun. Only the effect on the cache is looked at, so the
  // status is ignored.
  OnEngine([&] { async_->RollbackTransaction(12345, [&](Status) { rolled.set_value(); }); });
  Await(&rolled);
  EXPECT_EQ(CacheSize(), 1u);
  // Again a single task: both sizes are read before any reply can run, so they show the clear on
  // entry.
  OnEngine([&] {
    async_->ResetFence([](Status) {});
    EXPECT_EQ(async_->query_cache().size(), 0u);
    async_->Query(kAll, by_id, [](std::shared_ptr<LocalQueryPage>) {});
    async_->Reset({}, [](Status) {});
    EXPECT_EQ(async_->query_cache().size(), 0u);
  });
  Flush();
}

// The store thread held until the test lets it go, so a query on the query thread answers from
// the file as it was before the write queued behind the hold.
class StoreThreadHold {
 public:
  // Queues a task that blocks the worker until Release, so work entered later waits behind it. The
  // task captures `this`, so the object must outlive it, and Release has to come before Shutdown,
  // which joins the worker. WaitHeld and Release may each be called once, as promises allow no
  // second future or value.
  explicit StoreThreadHold(AsyncLocalStore* store) {
    store->ScheduleWork(Location("Hold", "test", __LINE__), [this] {
      held_.set_value();
      release_.get_future().wait();
    });
  }
  void WaitHeld() { held_.get_future().wait(); }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> held_;
  std::promise<void> release_;
};

TEST_F(AsyncStoreTest, AQueryAnsweredWhileAWriteRunsNeverAnswersLaterFromTheCache) {
  struct Write {
    const char* name;
    std::function<void(AsyncLocalStore*, StatusCallback)> run;
  };
  const Write writes[] = {
      {"Reset", [](AsyncLocalStore* s, StatusCallback done) { s->Reset({}, done); }},
      {"ResetFence", [](AsyncLocalStore* s, StatusCallback done) { s->ResetFence(done); }},
      {"ResetTeamFenwels",
       [](AsyncLocalStore* s, StatusCallback done) {
         // Drops the list of removed items, so that all three writes fit the same callback type.
         s->ResetTeamFenwels({"tf"}, false, {},
                             [done](Status status, OwnedItemList) { done(status); });
       }},
  };
  ASSERT_EQ(Start(true, false, true), SUCCESS);
  for (const Write& write : writes) {
    // The two orders test different guards. Query first: its answer carries a generation from
    // before the clear on entry and must be refused. Write first: the query starts after that
    // clear, so its answer may be kept, and the clear before the write's own callback has to drop
    // it.
    for (bool query_first : {true, false}) {
      SCOPED_TRACE(std::string(write.name) + (query_first ? ", query first" : ", write first"));
      fenwel::ds::Item in_space = MakeItem("id1", 1);
      in_space.set_team_fenwel_id("tf");
      in_space.set_team_fenwel_stable_id(30);
      // Written anew each round, because the write of the round before may have removed the item.
      Persist({testing::StoreFixture::TeamSpaceRoot("tf", 30), in_space});
      // Also clears what the last query of the round before left in the cache, so each round
      // starts empty.
      MakeFull();
      ItemQueryRequest by_id;
      by_id.set_id("id1");
      std::unique_ptr<StoreThreadHold> hold;
      std::promise<std::shared_ptr<LocalQueryPage>> early;
      std::promise<Status> written;
      OnEngine([&] {
        // Entered before both query and write, so the write is sure to wait whichever of them
        // comes first.
        hold = std::make_unique<StoreThreadHold>(async_.get());
        auto query = [&] {
          async_->Query(kAll, by_id,
                        [&](std::shared_ptr<LocalQueryPage> page) { early.set_value(page); });
        };
        if (query_first) query();
        write.run(async_.get(), [&](Status status) { written.set_value(status); });
        if (!query_first) query();
      });
      hold->WaitHeld();
      // The query ran on its own thread while the write waits: it saw the item.
      std::shared_ptr<LocalQueryPage> page = Await(&early);
      OnEngine([&] { EXPECT_EQ(page->QueryResponse()->item_size(), 1); });
      hold->Release();
      ASSERT_EQ(Await(&written), SUCCESS);
      Flush();
      EXPECT_EQ(CacheSize(), 0u);
      // ResetFence leaves the items themselves in place, so only the other two writes must lead to
      // an empty answer.
      if (std::string(write.name) != "ResetFence") {
        OnEngine([] {});
        std::shared_ptr<LocalQueryPage> later = RunQuery(kAll, by_id);
        OnEngine([&] { EXPECT_EQ(later->QueryResponse()->item_size(), 0); });
      }
    }
  }
}

TEST_F(AsyncStoreTest, WritesThatMakeCachedAnswersStaleDropThem) {
  struct Write {
    const char* name;
    std::function<void(AsyncLocalStore*, StatusCallback)> run;
  };
  const Write writes[] = {
      {"SetCacheType",
       [](AsyncLocalStore* s, StatusCallback done) { s->SetCacheType(FULL, done); }},
      {"StoreQuery",
       [](AsyncLocalStore* s, StatusCallback done) {
         ItemQueryRequest stored;
         stored.add_parent()->set_id("P");
         s->StoreQuery(stored, true, 3, done);
       }},
      {"DeleteLocalItemProperties",
       [](AsyncLocalStore* s, StatusCallback done) { s->DeleteLocalItemProperties("id1", done); }},
  };
  ASSERT_EQ(Start(true, true, false), SUCCESS);
  PersistN(2);
  MakeFull();
  ItemQueryRequest by_id;
  by_id.set_id("id1");
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    // Fills the cache again, since the write of the round before has emptied it.
    RunQuery(kAll, by_id);
    ASSERT_EQ(CacheSize(), 1u);
    std::promise<size_t> size_in_callback;
    OnEngine([&] {
      write.run(async_.get(), [&](Status status) {
        EXPECT_EQ(status, SUCCESS);
        // Read inside the callback: the cache must be empty by the time the caller learns the
        // outcome, not some time after.
        size_in_callback.set_value(async_->query_cache().size());
      });
    });
    EXPECT_EQ(Await(&size_in_callback), 0u);
  }
}

TEST_F(AsyncStoreTest, AnActiveOnlyTeamSpaceListingKeepsItsFlag) {
  ASSERT_EQ(Start(false, false, false), SUCCESS);
  fenwel::ds::Item inactive = testing::StoreFixture::TeamSpaceRoot("t2", 31);
  // One active and one inactive space: a listing of active ones gives 1, a full listing 2.
  SetLocalOnlyBoolProperty(kTfActiveKey, false, &inactive);
  Persist({testing::StoreFixture::TeamSpaceRoot("t1", 30), inactive});
  for (bool active_only : {true, false}) {
    fenwel::ds::ActiveTeamFenwelQueryRequest request;
    request.set_active_only(active_only);
    std::promise<int> listed;
    OnEngine([&] {
      // Passed through the base type, as the interface declares it. Were just the base part copied
      // for the worker, the flag would be lost and the two rounds could not differ.
      const fenwel::ds::TeamFenwelQueryRequest& as_base = request;
      async_->ListTeamFenwels(as_base, [&](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
        listed.set_value(r->item_size());
      });
    });
    EXPECT_EQ(Await(&listed), active_only ? 1 : 2);
  }
}

TEST_F(AsyncStoreTest, QueryByIdsBelowOneHundredRunsInline) {
  ASSERT_EQ(Start(false, true, false), SUCCESS);
  PersistN(100);
  // The two sides of the limit: 99 ids are answered inline, 100 go to the worker.
  for (int count : {99, 100}) {
    fenwel::ds::FindByIdsRequest request;
    for (int i = 1; i <= count; ++i) request.add_id("id" + std::to_string(i));
    std::promise<int> items;
    bool inline_answer = false;
    OnEngine([&] {
      async_->QueryByIds(request, [&](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
        inline_answer = true;
        items.set_value(r->item_size());
      });
      // Checked in the task that made the call, where a posted answer cannot have arrived yet.
      EXPECT_EQ(inline_answer, count < 100) << count;
    });
    EXPECT_EQ(Await(&items), count);
  }
}

TEST_F(AsyncStoreTest, DestroyedWhileAPostedQueryIsUnderWay) {
  ASSERT_EQ(Start(false, false, true), SUCCESS);
  PersistN(2);
  bool called = false;
  OnEngine([&] {
    async_->Query(kAll, ItemQueryRequest(),
                  [&](std::shared_ptr<LocalQueryPage>) { called = true; });
    // Joins the query thread too, so the page's reply can at most be queued on the engine when the
    // front is destroyed on the next line.
    async_->Shutdown();
    async_.reset();
  });
  // Gives a reply that was queued its chance to run, without which the check below would prove
  // nothing.
  Flush();
  EXPECT_FALSE(called);
}

TEST(QueryResultCacheTest, LeastRecentlyUsedEvictionPerClass) {
  // Made and used on the test's own thread; the cache alone needs no engine.
  QueryResultCache cache;
  auto by_id = [](int i) {
    ItemQueryRequest request;
    request.set_id("id" + std::to_string(i));
    return request;
  };
  // The count serves as a tag that tells one stored response from another.
  auto result = [](int marker) {
    auto response = std::make_shared<fenwel::ds::ItemQueryResponse>();
    response->set_unfenced_count(marker);
    return SharedResponse(response);
  };
  SharedResponse out;
  cache.Store(by_id(1), result(1), cache.generation());
  EXPECT_FALSE(cache.Get(by_id(1), &out));  // disabled: keeps nothing
  cache.Enable();
  // Fills the larger class to its 16 slots, from id1 as the oldest to id16 as the newest.
  for (int i = 1; i <= 16; ++i) cache.Store(by_id(i), result(i), cache.generation());
  ASSERT_TRUE(cache.Get(by_id(1), &out));                  // a hit makes 1 the most recent
  cache.Store(by_id(2), result(200), cache.generation());  // replacing makes 2 the most recent
  cache.Store(by_id(17), result(17), cache.generation());  // evicts 3, the least recently used
  EXPECT_FALSE(cache.Get(by_id(3), &out));
  ASSERT_TRUE(cache.Get(by_id(2), &out));
  EXPECT_EQ(out->unfenced_count(), 200);
  EXPECT_TRUE(cache.Get(by_id(1), &out));
  EXPECT_TRUE(cache.Get(by_id(17), &out));
  // One exact title is first class; a contains title or anything else goes to the one-slot cache.
  ItemQueryRequest exact, contains, starred;
  exact.add_title()->set_match_type(fenwel::ds::TitleSpec::EQUALS);
  contains.add_title()->set_match_type(fenwel::ds::TitleSpec::CONTAINS);
  starred.set_starred(true);
  EXPECT_TRUE(QueryResultCache::IsFirstClass(exact));
  EXPECT_FALSE(QueryResultCache::IsFirstClass(contains));
  // Both requests compete for the one slot, so the second pushes out the first and leaves the
  // sixteen lookups by id alone.
  cache.Store(contains, result(1), cache.generation());
  cache.Store(starred, result(2), cache.generation());
  EXPECT_FALSE(cache.Get(contains, &out));
  EXPECT_TRUE(cache.Get(starred, &out));
  // Sixteen first-class entries and one other.
  EXPECT_EQ(cache.size(), 17u);
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace brannic
