// The merge task over a real SQLite store behind the asynchronous store and a file-backed
// content cache: pushed operations retired, change ids, the cache reset, cloud deletions of
// content in use, stale revisions released only once the transaction commits, and failures that
// commit nothing.
#include "client/sync/merge_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/engine_delegates.h"
#include "client/sync/swap_flow.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/recording_engine_delegate.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::ItemChange;
using fenwel::ds::MutateItemResponse;
using testing::CloudItem;
using testing::CommitStore;
using testing::Folder;

// Satisfies the blocking runner's need for a platform initializer without doing any setup.
class NoPlatform : public PlatformInitializer {
 public:
  Status Initialize(const options::InitializeOptions&) override { return SUCCESS; }
};

// Adds the two failure reports to the inherited count of failed checks. They are kept in separate
// lists so that a test can tell a general merge failure from one of a push's answers.
class MergeMetrics : public testing::CheckCountingMetrics {
 public:
  void ReportMergeFailure(Status status) override { merge_failures.push_back(status); }
  void ReportPushMergeFailure(Status status) override { push_merge_failures.push_back(status); }
  std::vector<Status> merge_failures;
  std::vector<Status> push_merge_failures;
};

// Records the ids it is asked for and fetches nothing, so a merge in these tests starts no further
// work through it.
class NoDivergence : public DivergenceDelegate {
 public:
  void FetchDivergentItems(std::vector<std::string> ids) override { fetched.push_back(ids); }
  std::vector<std::vector<std::string>> fetched;
};

constexpr int64_t kCacheId = 7;

constexpr int64_t kOtherCacheId = 8;

// The head revision and the revision of the cached entry are both "r1", so the content starts out
// current. A test makes it stale by sending "r2" as the head revision. The cache id, entry
// revision and pin are written on the item itself.
Item Cached(const std::string& id, int64_t cache_id) {
  Item item = CloudItem(id, id + ".txt", {"folder-f"});
  item.set_head_revision_id("r1");
  item.set_version(1);
  item.mutable_capabilities()->set_can_download(true);
  SetContentCacheId(cache_id, &item);
  SetContentEntryItemAndRevisionId(id, "r1", &item);
  SetLocalOnlyBoolProperty(kPinnedKey, true, &item);
  return item;
}

// "a" and "c" have cached content of revision r1 in entries 7 and 8; "b" is a plain file.
std::vector<Item> World() {
  return {Folder("folder-f", "F"), Cached("a", kCacheId), CloudItem("b", "b.txt", {"folder-f"}),
          Cached("c", kOtherCacheId)};
}

// Each test starts from a freshly seeded store and cache, runs one or more whole merge tasks
// through RunMerge, and then reads back the store, the queue, the cache's calls or the metrics.
class MergeTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.Seed(World());
    store_.cache().PutEntry(kCacheId, "old bytes");
    store_.cache().PutEntry(kOtherCacheId, "written bytes");
    environment_.delegate = &delegate_;
    environment_.local_store = store_.store();
    environment_.async_store = store_.harness().async_store();
    environment_.pool = store_.harness().pool();
    environment_.task_runner = store_.harness().runner();
    environment_.metrics = &metrics_;
    environment_.content_cache = Borrowed(&store_.cache());
    environment_.content_contexts = &store_.contexts();
    environment_.activity_reporter = &reporter_;
    environment_.platform = &store_.platform();
  }

  // Runs a task to its end and returns its status. The callback writes to locals by reference, and
  // the task is owned here, so both must outlive the run: the harness is pumped until `done` is
  // set, and the function does not return before that.
  Status RunMerge(MergeTaskParams params, const std::string& name = "MergeTask") {
    auto task =
        std::make_unique<MergeTaskImpl>(SyncTaskName(name), SyncTaskName("PushTask"), environment_,
                                        &io_, &divergence_, std::move(params));
    // Not SUCCESS, so a result that was not filled in cannot pass for a good one.
    Status status = UNKNOWN_STATUS;
    bool done = false;
    task->Run([&](SyncTaskResult result) {
      status = result.status;
      done = true;
    });
    store_.harness().RunUntil([&] { return done; });
    return status;
  }

  // The stored item as the cloud sends it now, one version on.
  std::unique_ptr<ItemChange> CloudChange(const std::string& id) {
    auto change = std::make_unique<ItemChange>();
    OwnedItem stored = store_.Stored(id);
    EXPECT_TRUE(stored) << id;
    if (!stored) return change;
    // The cache id, the pin and other properties are dropped, so the change for "a" says nothing
    // about its cached content.
    stored->clear_property();
    stored->set_version(stored->version() + 1);
    stored->clear_stable_id();  // the merge gives changes their stable ids
    change->set_item_id(id);
    *change->mutable_item() = *stored;
    return change;
  }

  // Commits `request` and marks its operation as a push leaves it while sending; its id.
  int64_t CommitAndSend(const MutateItemRequest& request) {
    MutateItemResponse response;
    EXPECT_EQ(store_.Commit(request, CommitOptions(), &response), SUCCESS);
    // Stays 0 if the queue is empty or the transaction fails before an id is read. The tests that
    // use the id check it against 0.
    int64_t sent = 0;
    EXPECT_EQ(
        store_.InTransaction([&](OperationQueue* queue, TransactionHelper*, ExecutionContext*) {
          if (queue->begin() == queue->end()) return UNKNOWN_STATUS;
          // The id is taken from the head of the queue, so the request must be committed while
          // nothing else is queued.
          sent = queue->begin()->id();
          // Holds nothing but the new state. Added at begin() it is joined to the operation there,
          // which keeps its id and its contents and becomes PROCESSING.
          Operation delta;
          delta.set_state(Operation::PROCESSING);
          return queue->AddOperation(queue->begin(), delta);
        }),
        SUCCESS);
    return sent;
  }

  // Carries no stable id, since the task assigns those itself.
  std::unique_ptr<ItemChange> Deletion(const std::string& id) {
    auto change = std::make_unique<ItemChange>();
    change->set_item_id(id);
    change->set_deleted(true);
    return change;
  }

  // Searches the recorded Remove calls for a space followed by the id. The match is textual, so "
  // 7" would also be found in " 70"; entry ids used here must not be prefixes of one another.
  // Calls pile up until ClearCalls.
  bool Removed(int64_t cache_id) {
    for (const std::string& call : store_.cache().CallsTo("Remove")) {
      if (call.find(" " + std::to_string(cache_id)) != std::string::npos) return true;
    }
    return false;
  }

  // Reads the properties table from the database instead of asking the store. A row looks like
  // "largest_change_id|10"; the name and the bar take 18 characters, so the rest is "10". An empty
  // string means there is no such row.
  std::string StoredChangeId() {
    std::vector<std::string> rows =
        testing::QueryRows(store_.harness().options().database_path(), "SELECT * FROM properties");
    for (const std::string& row : rows) {
      if (row.rfind("largest_change_id|", 0) == 0) return row.substr(18);
    }
    return "";
  }

  // Must be declared before the members that point into it: `reporter_` takes the address of its
  // cache when constructed, and members are destroyed in reverse order.
  CommitStore store_;
  testing::RecordingEngineDelegate delegate_;
  ActivityReporter reporter_{&delegate_, &store_.cache()};
  MergeMetrics metrics_;
  NoDivergence divergence_;
  BlockingIoRunnerHolder io_{std::make_shared<NoPlatform>(), nullptr};
  // Declared last because SetUp fills it with pointers to the members above.
  SyncTaskEnvironment environment_;
};

// "b" is retitled, marked as being sent, and then merged as the cloud returns it, with its
// operation id listed as processed. The operation must leave the queue, and the title must stay.
TEST_F(MergeTaskTest, PushedOperationsAreRetiredAndTheirItemsReportedAsMembers) {
  MutateItemRequest retitle;
  retitle.set_type(MutateItemRequest::UPDATE);
  retitle.set_id("b");
  retitle.set_title("mine.txt");
  const int64_t operation_id = CommitAndSend(retitle);
  ASSERT_NE(operation_id, 0);
  MergeTaskParams params;
  std::unique_ptr<ItemChange> change = CloudChange("b");
  change->mutable_item()->set_title("mine.txt");
  params.changes.push_back(std::move(change));
  params.processed_metadata_operation_ids.push_back(operation_id);
  // Drops what the commit reported, so that a page found below comes from the merge.
  delegate_.change_pages.clear();
  EXPECT_EQ(RunMerge(std::move(params)), SUCCESS);
  EXPECT_TRUE(store_.Queue().empty());
  EXPECT_EQ(store_.Stored("b")->title(), "mine.txt");
  bool reported = false;
  for (const auto& page : delegate_.change_pages) {
    for (const ItemChange& delivered : page.item_change()) {
      // Takes the flag's value from the report, so a report of "b" without the flag fails the test
      // just as a missing report does.
      if (delivered.item_id() == "b") reported = delivered.opaque_flag_11();
    }
  }
  EXPECT_TRUE(reported);
}

// A push's delete is in flight while a fetch merges the item's deletion in the cloud (the fetch's
// merge runs first): the push's answer finds its operation gone, which is no fault. An id no
// cloud deletion took, or the same answer settled twice, still is.
TEST_F(MergeTaskTest, AnOperationTakenByTheCloudsDeletionWhileSentSettlesQuietly) {
  testing::ScopedLogCapture log;
  MutateItemRequest deletion;
  deletion.set_type(MutateItemRequest::DELETE);
  deletion.set_id("b");
  const int64_t sent = CommitAndSend(deletion);
  ASSERT_NE(sent, 0);
  // The fetch's merge knows nothing of the push: it lists no processed operation, yet it takes the
  // delete off the queue along with the item.
  MergeTaskParams fetched;
  fetched.changes.push_back(Deletion("b"));
  ASSERT_EQ(RunMerge(std::move(fetched)), SUCCESS);
  EXPECT_TRUE(store_.Queue().empty());
  // The order matters. The first answer for the operation is accepted quietly and uses up that
  // allowance, so the same id fails a check the second time. The last id, 100 higher, belongs to
  // no operation at all.
  struct Answer {
    int64_t id;
    bool asserted;
  } answers[] = {{sent, false}, {sent, true}, {sent + 100, true}};
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.id - sent);
    metrics_.failed_checks.clear();
    MergeTaskParams pushed;
    pushed.processed_metadata_operation_ids.push_back(answer.id);
    // All three merges succeed; a missing operation shows only as a failed check.
    EXPECT_EQ(RunMerge(std::move(pushed)), SUCCESS);
    EXPECT_EQ(!metrics_.failed_checks.empty(), answer.asserted);
  }
  EXPECT_FALSE(store_.Stored("b"));
}

// The steps share one store and build on each other. 10 is stored, -1 stands for no id and leaves
// 10 in place, and 5 is written although it is lower, with a failed check and a log line.
TEST_F(MergeTaskTest, ChangeIdsAreWrittenEvenWhenTheCloudIsBehind) {
  testing::ScopedLogCapture log;
  struct Step {
    int64_t cloud;
    std::string stored;
    bool asserted;
  } steps[] = {{10, "10", false}, {-1, "10", false}, {5, "5", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.cloud);
    metrics_.failed_checks.clear();
    MergeTaskParams params;
    params.largest_change_id = step.cloud;
    EXPECT_EQ(RunMerge(std::move(params)), SUCCESS);
    EXPECT_EQ(StoredChangeId(), step.stored);
    EXPECT_EQ(!metrics_.failed_checks.empty(), step.asserted);
  }
  EXPECT_TRUE(log.sink().Contains("Cloud change id 5 is less than local change id 10"));
}

// "b" has a queued retitle and "folder-f" is its parent, so both survive although the cloud sends
// neither. "a" is sent again, and "c" has nothing to keep it.
TEST_F(MergeTaskTest, TheCacheResetKeepsQueuedItemsAndTheirAncestorsAndDeliversNothing) {
  testing::ScopedLogCapture log;
  MutateItemRequest retitle;
  retitle.set_type(MutateItemRequest::UPDATE);
  retitle.set_id("b");
  retitle.set_title("mine.txt");
  MutateItemResponse response;
  ASSERT_EQ(store_.Commit(retitle, CommitOptions(), &response), SUCCESS);
  delegate_.change_pages.clear();
  MergeTaskParams params;
  params.my_fenwel_reset = true;
  params.changes.push_back(CloudChange("a"));
  EXPECT_EQ(RunMerge(std::move(params), "ResetCache-MergeTask"), SUCCESS);
  EXPECT_TRUE(store_.Stored("b"));
  EXPECT_TRUE(store_.Stored("folder-f"));
  EXPECT_FALSE(store_.Stored("c"));  // neither queued nor fetched again
  EXPECT_TRUE(log.sink().Contains("Local store must be reset."));
  // Pages may still arrive during a reset, but they must be empty of changes.
  for (const auto& page : delegate_.change_pages) EXPECT_EQ(page.item_change_size(), 0);
}

// Both deletions come in one merge. The entry of "a" is unused, so row and entry go. The entry of
// "c" is dirty, so its row is kept, trashed and marked for deletion at startup, and its bytes
// stay.
TEST_F(MergeTaskTest, ACloudDeletionReleasesOnlyUnusedContent) {
  // c's content is written and not yet uploaded.
  store_.cache().IncrementDirtyCount(kOtherCacheId);
  MergeTaskParams params;
  params.changes.push_back(Deletion("a"));
  params.changes.push_back(Deletion("c"));
  EXPECT_EQ(RunMerge(std::move(params)), SUCCESS);
  EXPECT_FALSE(store_.Stored("a"));
  EXPECT_TRUE(Removed(kCacheId));
  OwnedItem c = store_.Stored("c");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->trashed());
  // The mark is what remains of the cloud's deletion, since the row itself could not be removed
  // yet.
  EXPECT_TRUE(HasLocalProperty(kDeleteItemOnStartupKey, *c));
  EXPECT_FALSE(Removed(kOtherCacheId));
  EXPECT_EQ(store_.cache().EntryBytes(kOtherCacheId), "written bytes");
}

// The same newer revision of "a" is merged twice. The failing run comes first and must leave no
// trace, so the second starts from the same state and shows what a commit adds.
TEST_F(MergeTaskTest, StaleContentIsReleasedOnlyWhenTheMergeCommits) {
  for (bool fail_later : {true, false}) {
    SCOPED_TRACE(fail_later);
    // Removed reads the whole call log, so the calls of the earlier run have to be cleared.
    store_.cache().ClearCalls();
    MergeTaskParams params;
    std::unique_ptr<ItemChange> newer = CloudChange("a");
    // The cached entry holds "r1", so a head revision of "r2" makes it stale.
    newer->mutable_item()->set_head_revision_id("r2");
    params.changes.push_back(std::move(newer));
    if (fail_later) {
      // The store refuses to turn a file into a folder, after the stale content was found.
      std::unique_ptr<ItemChange> refused = CloudChange("b");
      refused->mutable_item()->set_mime_type(kFolderMimeType);
      params.changes.push_back(std::move(refused));
    }
    const Status status = RunMerge(std::move(params));
    EXPECT_EQ(status == SUCCESS, !fail_later);
    OwnedItem a = store_.Stored("a");
    ASSERT_TRUE(a);
    // The mark on the row and the removal of the entry go together: with `fail_later` neither
    // happens, without it both do. Releasing the entry before the commit would lose the bytes
    // while the row still pointed at them.
    EXPECT_EQ(HasLocalProperty(kStaleRevisionIdKey, *a), !fail_later);
    EXPECT_EQ(Removed(kCacheId), !fail_later);
    EXPECT_EQ(store_.cache().EntryBytes(kCacheId).empty(), !fail_later);
  }
}

// The merge itself succeeds with the new revision, but the dirty entry is left alone. The row does
// not get the stale mark either.
TEST_F(MergeTaskTest, StaleContentStillInUseIsKeptForALaterMerge) {
  store_.cache().IncrementDirtyCount(kOtherCacheId);
  MergeTaskParams params;
  std::unique_ptr<ItemChange> newer = CloudChange("c");
  newer->mutable_item()->set_head_revision_id("r2");
  params.changes.push_back(std::move(newer));
  EXPECT_EQ(RunMerge(std::move(params)), SUCCESS);
  OwnedItem c = store_.Stored("c");
  ASSERT_TRUE(c);
  EXPECT_FALSE(HasLocalProperty(kStaleRevisionIdKey, *c));
  EXPECT_FALSE(Removed(kOtherCacheId));
  EXPECT_EQ(store_.cache().EntryBytes(kOtherCacheId), "written bytes");
}

// The merge of a push's answers does not commit: the pushed operation, still PROCESSING, goes
// back to the queue, so the next push sends it where it would otherwise hold the queue's head
// until the next start.
TEST_F(MergeTaskTest, AFailedMergeOfPushedOperationsQueuesThemAgain) {
  MutateItemRequest retitle;
  retitle.set_type(MutateItemRequest::UPDATE);
  retitle.set_id("b");
  retitle.set_title("mine.txt");
  const int64_t operation_id = CommitAndSend(retitle);
  ASSERT_NE(operation_id, 0);
  MergeTaskParams params;
  params.processed_metadata_operation_ids.push_back(operation_id);
  // Just one commit fails, so the later transaction that puts the operation back can succeed.
  store_.harness().sqlite()->commits_to_fail = 1;  // the merge's first transaction
  store_.harness().sqlite()->fail_commit = DATABASE_ERROR;
  testing::ScopedLogCapture log;
  // The caller still gets the first transaction's error, even though the requeue worked.
  EXPECT_EQ(RunMerge(std::move(params)), DATABASE_ERROR);
  // Both settings are cleared before the queue is read, so the checks do not run into the
  // simulated failure.
  store_.harness().sqlite()->fail_commit = SUCCESS;
  store_.harness().sqlite()->commits_to_fail = 0;
  const std::vector<Operation> queued = store_.Queue();
  ASSERT_EQ(queued.size(), 1u);
  // It is the same operation with its state turned from PROCESSING to QUEUED, not a new copy.
  EXPECT_EQ(queued[0].id(), operation_id);
  EXPECT_EQ(queued[0].state(), Operation::QUEUED);
  EXPECT_TRUE(log.sink().Contains("Pushed operations the merge could not settle go again"));
}

TEST_F(MergeTaskTest, AFailedFirstTransactionSkipsTheSecondAndReportsBothFailures) {
  store_.harness().sqlite()->fail_commit = DATABASE_ERROR;
  MergeTaskParams params;
  params.largest_change_id = 10;
  // 99 belongs to no operation committed here. Listing it makes the failure count for the push as
  // well, so both metrics receive it.
  params.processed_content_operation_ids.push_back(99);
  EXPECT_EQ(RunMerge(std::move(params)), DATABASE_ERROR);
  store_.harness().sqlite()->fail_commit = SUCCESS;
  // The change id of 10 was not written. "0" is the value already in the table, whereas a missing
  // row would give an empty string.
  EXPECT_EQ(StoredChangeId(), "0");
  EXPECT_EQ(metrics_.merge_failures, std::vector<Status>{DATABASE_ERROR});
  EXPECT_EQ(metrics_.push_merge_failures, std::vector<Status>{DATABASE_ERROR});
}

}  // namespace
}  // namespace brannic
