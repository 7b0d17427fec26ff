// The commit task as the engine runs it: the real store, the real cloud store over the fake cloud
// for pre-generated ids, the file-backed cache. A create on an empty id pool asks the cloud first;
// a failed fetch or flow leaves everything as it was; a trash drops cached content only once
// nothing still has to upload it.
#include "client/sync/commit_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/cloud_store.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/cloud_store_harness.h"
#include "testing/filesync/recording_engine_delegate.h"

namespace brannic {
namespace {

using fenwel::ds::MutateItemResponse;
using testing::CloudItem;
using testing::CommitStore;
using testing::Folder;
using testing::Trash;

// Ties the seeded item "file-a" to its cached bytes: SetUp writes this id into the item's content
// entry and puts "bytes" in the cache under it, so the trash test can follow the content from
// either side.
constexpr int64_t kCachedId = 12;

// Each test works on a real store reached through two objects: harness_ owns the store, cloud
// side, cache and clock, while store_ only borrows the harness's store to seed and inspect it. The
// task under test gets the same objects through Environment, so whatever it writes is what the
// checks read.
class CommitTaskTest : public testing::FakeCloudSuite {
 public:
  void SetUp() override {
    FakeCloudSuite::SetUp();
    harness_ = std::make_unique<testing::CloudStoreHarness>(cloud_);
    harness_->Start();
    store_ = std::make_unique<CommitStore>(&harness_->store());
    fenwel::ds::Item file = CloudItem("file-a", "a.txt", {"folder-f"});
    LocalContentEntry entry;
    entry.set_id(kCachedId);
    StoreContentEntry(entry, &file);
    // Five is the length of "bytes", the content cached under kCachedId below.
    file.set_file_size(5);
    fenwel::ds::Item guarded = CloudItem("guarded", "g.txt", {"folder-f"});
    // Makes trashing this item fail inside the flow with PERMISSION_DENIED, which gives the tests
    // a refusal that needs no scripted cloud answer.
    guarded.mutable_capabilities()->set_can_trash(false);
    store_->Seed({Folder("folder-f", "F"), file, guarded});
    harness_->cache().PutEntry(kCachedId, "bytes");
    cloud_->Log(true);
  }
  void TearDown() override {
    // store_ goes first because it holds a plain pointer into harness_.
    store_.reset();
    harness_.reset();
  }

  // Most entries are borrowed pointers into the harness or this fixture, so a task built from them
  // must end before TearDown. RunTask keeps to this by destroying its task on return.
  SyncTaskEnvironment Environment() {
    SyncTaskEnvironment environment;
    environment.delegate = &delegate_;
    environment.local_store = harness_->store().store();
    environment.cloud_store = harness_->cloud_store();
    environment.pool = harness_->store().pool();
    environment.metrics = &harness_->metrics();
    environment.content_cache = Borrowed(&harness_->cache());
    environment.task_runner = harness_->store().runner();
    environment.platform = &platform_;
    environment.clock = &harness_->clock();
    return environment;
  }

  // Without `pregenerated` the task is told not to use pre-generated ids; the tests pass true only
  // where the id fetch is the subject.
  SyncTaskResult RunTask(MutateItemRequest request, bool pregenerated = false) {
    CommitOptions options;
    options.use_pregenerated_ids = pregenerated;
    auto task = std::make_unique<CommitTaskImpl>(
        SyncTaskName("CommitTask"), options, Environment(), nullptr,
        std::make_unique<MutateItemRequest>(std::move(request)));
    return harness_->RunTask(task.get());
  }

  int GenerateCalls() {
    int calls = 0;
    for (const Json::Value& request : cloud_->Log()) {
      // The comparison yields 0 or 1, so the sum is the number of logged requests whose path
      // contains generateIds.
      calls += request["path"].asString().find("generateIds") != std::string::npos;
    }
    return calls;
  }

  std::unique_ptr<testing::CloudStoreHarness> harness_;
  std::unique_ptr<CommitStore> store_;
  testing::RecordingEngineDelegate delegate_;
  testing::RecordingPlatformDelegate platform_;
};

// Fixes the parent to the folder that both SetUp and CreateStoppedAfter seed, so the create has an
// existing parent.
MutateItemRequest Create(const std::string& title) { return testing::Create(title, "folder-f"); }

TEST_F(CommitTaskTest, ACreateOnAnEmptyPoolFetchesOneIdFirst) {
  // The cloud hands out three ids for one create. The checks below expect the last, g2, to become
  // the new item's id, and g0 and g1 to stay in the pool for later creates.
  Json::Value answers;
  answers[0]["body"]["kind"] = "fenwel#generatedIds";
  answers[0]["body"]["ids"].append("g0");
  answers[0]["body"]["ids"].append("g1");
  answers[0]["body"]["ids"].append("g2");
  cloud_->Script("/fenwel/apiv2/files/generateIds", answers);
  SyncTaskResult result = RunTask(Create("new.txt"), true);
  ASSERT_EQ(result.status, SUCCESS);
  ASSERT_TRUE(result.response);
  const auto& response = static_cast<const MutateItemResponse&>(*result.response);
  EXPECT_EQ(response.item_id(), "g2");
  EXPECT_EQ(GenerateCalls(), 1);
  ASSERT_TRUE(store_->Stored("g2"));
  std::vector<Operation> queue = store_->Queue();
  ASSERT_EQ(queue.size(), 1u);
  // The queued operation has to carry the same id as the stored item and the response, otherwise
  // the three would speak of different files.
  EXPECT_EQ(queue[0].prefetched_id(), "g2");
  // The spare ids went to the pool with the same commit.
  EXPECT_EQ(testing::QueryRows(harness_->store().options().database_path(),
                               "SELECT prefetched_cloud_id FROM prefetched_cloud_ids ORDER BY 1"),
            (std::vector<std::string>{"g0", "g1"}));
  // Observers heard of the new item after the commit.
  bool reported = false;
  // The change may arrive in any page, so all pages are searched instead of relying on their
  // number or order.
  for (const auto& page : delegate_.change_pages) {
    for (const auto& change : page.item_change()) reported |= change.item_id() == "g2";
  }
  EXPECT_TRUE(reported);
}

TEST_F(CommitTaskTest, AFailedFetchOrFlowTouchesNothingAndAnswersNoResponse) {
  Json::Value missing;
  missing[0]["status"] = 404;
  missing[0]["reason"] = "notFound";
  missing[0]["message"] = "no ids today";
  cloud_->Script("/fenwel/apiv2/files/generateIds", missing);
  // One snapshot serves both failures: since the first must leave the dump equal to it, the second
  // can be compared with it too.
  const std::string before = store_->Dump();
  SyncTaskResult fetch_failed = RunTask(Create("new.txt"), true);
  EXPECT_NE(fetch_failed.status, SUCCESS);
  EXPECT_FALSE(fetch_failed.response);
  // A single request shows that the task did ask the cloud and did not ask again after the 404.
  EXPECT_EQ(GenerateCalls(), 1);
  EXPECT_EQ(store_->Dump(), before);

  // This request leaves pre-generated ids off, so the failure comes from the flow and not from a
  // fetch.
  SyncTaskResult refused = RunTask(Trash("guarded"));
  EXPECT_EQ(refused.status, PERMISSION_DENIED);
  EXPECT_FALSE(refused.response);
  EXPECT_EQ(store_->Dump(), before);
}

TEST_F(CommitTaskTest, ATrashDropsCachedContentOnlyWhenNothingHasToUploadIt) {
  // `before` prepares the state that should or should not protect the content; it runs on a
  // freshly seeded store, just ahead of the trash.
  struct Row {
    const char* name;
    std::function<void(CommitTaskTest*)> before;
    bool content_kept;
  };
  const std::vector<Row> rows = {
      {"nothing pending", [](CommitTaskTest*) {}, false},
      {"an upload of the content is queued",
       [](CommitTaskTest* t) {
         ASSERT_EQ(t->store_->InTransaction([&](OperationQueue* queue, TransactionHelper* helper,
                                                ExecutionContext*) {
           Operation upload;
           upload.set_stable_id(t->store_->StableId("file-a"));
           // Naming kCachedId here is what links the queued upload to the content of "file-a".
           upload.mutable_content_upload()->mutable_content_entry()->set_id(kCachedId);
           return AddLocalOperation(0, false, &upload, queue, &t->harness_->cache(), helper,
                                    nullptr, nullptr);
         }),
                   SUCCESS);
       },
       true},
      {"the cache still counts local changes",
       [](CommitTaskTest* t) { t->harness_->cache().IncrementDirtyCount(kCachedId); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The framework has already run SetUp once, so that state is dropped first. Every row then
    // starts with a new store, queue and cache, and an upload or dirty count from one row cannot
    // protect the content in the next. The two recording delegates are plain members and live on
    // across rows.
    TearDown();
    SetUp();
    row.before(this);
    // Forgets the calls made while preparing the row, so the Remove count below belongs to the
    // trash alone.
    harness_->cache().ClearCalls();
    SyncTaskResult result = RunTask(Trash("file-a"));
    ASSERT_EQ(result.status, SUCCESS);
    EXPECT_TRUE(store_->Stored("file-a")->trashed());
    EXPECT_EQ(harness_->cache().EntryBytes(kCachedId), row.content_kept ? "bytes" : "");
    EXPECT_EQ(harness_->cache().CallsTo("Remove").size(), row.content_kept ? 0u : 1u);
  }
}

// Runs a create on a fresh store, stopped after `steps` posted answers (-1: never); whether it
// finished, and the store's file afterwards.
std::pair<bool, std::string> CreateStoppedAfter(int steps) {
  CommitStore store;
  store.Seed({Folder("folder-f", "F")});
  SyncTaskEnvironment environment;
  environment.local_store = store.store();
  environment.pool = store.harness().pool();
  environment.content_cache = Borrowed(&store.cache());
  environment.task_runner = store.harness().runner();
  environment.clock = &store.clock();
  auto task = std::make_unique<CommitTaskImpl>(
      SyncTaskName("CommitTask"), CommitOptions(), environment, nullptr,
      std::make_unique<MutateItemRequest>(Create("new.txt")));
  int done_calls = 0;
  task->Run([&](SyncTaskResult result) {
    ++done_calls;
    EXPECT_EQ(result.status, SUCCESS);
  });
  // Each RunNext advances the create by one posted answer. With steps 3 the loop makes at most
  // three turns, fewer if the task completes first; with 0 it makes none, and with -1 only
  // completion ends it.
  for (int i = 0; (steps < 0 || i < steps) && done_calls == 0; ++i) {
    store.harness().runner()->RunNext();
  }
  const bool finished = done_calls > 0;
  if (!finished) {
    store.harness().CancelAll();
    // A cancelled task ends without its completion.
    EXPECT_EQ(done_calls, 0);
  }
  // The task is destroyed before the drain, so leftover posted work runs without it. The dump
  // comes last, to include anything that work still writes.
  task.reset();
  store.harness().Drain();
  return {finished, testing::DumpDatabase(store.harness().options().database_path())};
}

TEST(CommitTaskCancelTest, ACreateCancelledBetweenAnyTwoAnswersIsWhollyThereOrNotAtAll) {
  // The two extremes are the only permitted outcomes. Dumps from separate stores are compared
  // whole, so every run has to write identical values: a random number or real time in a row would
  // break the test.
  const std::string untouched = CreateStoppedAfter(0).second;
  const auto [finished, whole] = CreateStoppedAfter(-1);
  ASSERT_TRUE(finished);
  // If both dumps were equal, the check in the loop could not tell a finished create from an
  // absent one.
  ASSERT_NE(whole, untouched);
  int stops = 0;
  // No upper bound is needed, because the loop ends at the first step count that lets the create
  // finish. A create that takes 9 answers is stopped after 1 to 8 of them, giving stops = 8, the
  // least the final check accepts.
  for (int steps = 1;; ++steps) {
    SCOPED_TRACE(steps);
    const auto [ended, dump] = CreateStoppedAfter(steps);
    if (ended) break;
    ++stops;
    EXPECT_TRUE(dump == untouched || dump == whole);
  }
  // The create waits at the queue, the ids, the counter, the cache and each store write.
  EXPECT_GE(stops, 8);
}

}  // namespace
}  // namespace brannic
