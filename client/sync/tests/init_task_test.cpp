// The start-up repair over a database the real store wrote in the state a killed process leaves:
// an operation cut off while being sent, trashed local-only and stale items, content open for
// writing, pinned content missing from the file-backed cache, and a counter behind the cache.
#include "client/sync/init_task.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "client/sync/content_prefetcher.h"
#include "client/sync/operation_util.h"
#include "client/sync/swap_flow.h"
#include "client/sync/tests/commit_test_support.h"
#include "testing/filesync/recording_engine_delegate.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::MutateItemResponse;
using testing::CloudItem;
using testing::CommitStore;
using testing::Folder;

// Holds the seven timings of the latest run only, since each call replaces the vector. A run that
// never reported would leave it empty, which the size check in the crash test catches.
class TimingMetrics : public testing::CheckCountingMetrics {
 public:
  void RecordInitTaskTimings(int64_t t1, int64_t t2, int64_t t3, int64_t t4, int64_t t5, int64_t t6,
                             int64_t t7) override {
    timings = {t1, t2, t3, t4, t5, t6, t7};
  }
  std::vector<int64_t> timings;
};

// Every run in a test shares this store, cache, delegate and metrics, while the task itself is
// built anew. Calling RunInit twice therefore plays two starts of the client over the same
// persisted state.
class InitTaskTest : public ::testing::Test {
 protected:
  // Builds a task, runs it and pumps the harness until the callback has fired. The wait has to
  // finish before returning, because the callback writes to locals of this frame and the task is a
  // local as well.
  Status RunInit() {
    InitTaskImpl task(SyncTaskName("InitTask"), store_.store(), store_.harness().async_store(),
                      &store_.cache(), &prefetcher_, &delegate_, &reporter_, &metrics_,
                      store_.harness().pool(), store_.harness().runner(),
                      options::ExponentialBackoffOptions(), &store_.clock());
    Status status = UNKNOWN_STATUS;
    bool done = false;
    task.Run([&](SyncTaskResult result) {
      status = result.status;
      done = true;
    });
    store_.harness().RunUntil([&] { return done; });
    return status;
  }

  // Reads the counter when `add` is 0 and otherwise moves it by `add`, waiting for the store to
  // answer. The -1 start value shows up in a comparison if nothing was written to `value`.
  int64_t Counter(int64_t add = 0) {
    int64_t value = -1;
    bool done = false;
    store_.harness().Start([&](ExecutionContext* context) {
      IncrementLocalCounterAndWait(store_.store(), context, &value, add);
      done = true;
    });
    store_.harness().RunUntil([&] { return done; });
    return value;
  }

  // Edits the operation queue directly in a transaction of its own, so a test can create states
  // that the normal commit path would not leave. A failed ASSERT here ends only this helper, not
  // the calling test.
  void Queue(const std::function<Status(OperationQueue*)>& edit) {
    ASSERT_EQ(store_.InTransaction([&](OperationQueue* queue, TransactionHelper*,
                                       ExecutionContext*) { return edit(queue); }),
              SUCCESS);
  }

  CommitStore store_;
  testing::RecordingEngineDelegate delegate_;
  // Member order matters from here on: the reporter and the prefetcher are given pointers into
  // `store_` and `delegate_`, so those have to be constructed first and destroyed last.
  ActivityReporter reporter_{&delegate_, &store_.cache()};
  TimingMetrics metrics_;
  std::vector<int64_t> prefetched_;
  ContentPrefetcher prefetcher_{
      &reporter_, &store_.cache(), store_.store(),
      [this](int64_t stable_id, int64_t, std::function<void(Status)> done) {
        // Records who was asked for and reports success at once without writing content, so a test
        // sees the choice of items rather than the effect of a download.
        prefetched_.push_back(stable_id);
        done(SUCCESS);
      }};
};

TEST_F(InitTaskTest, TheCounterIsRaisedWheneverItLagsTheCache) {
  // Largest ids rise from row to row, since the cache carries over.
  struct Case {
    // Counter before the run, id of the entry added to the cache, and counter expected after. With
    // 100 against 90 the counter stays at 100, as it is never lowered; with 150 against 900 it
    // jumps to 900.
    int64_t counter;
    int64_t largest;
    int64_t expected;
  } cases[] = {{0, 57, 57}, {57, 57, 57}, {100, 90, 100}, {150, 900, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    // The counter carries over between rows, so only the difference is added: the third row starts
    // from 57 and adds 43, the fourth starts from 100 and adds 50.
    const int64_t now = Counter();
    if (c.counter != now) Counter(c.counter - now);
    ASSERT_EQ(Counter(), c.counter);
    store_.cache().PutEntry(c.largest, "x");
    ASSERT_EQ(RunInit(), SUCCESS);
    EXPECT_EQ(Counter(), c.expected);
  }
}

// Writes an earlier run answered and never saved are told once for each file that held them, and
// no more at the start after: a file with only the mark, one whose open handle also grew its
// entry past the record, and one deleted after the writes.
TEST_F(InitTaskTest, UnsavedWritesAreToldOnceForEachMarkedFile) {
  auto marked = [](const std::string& id, int64_t cache_id, bool open_handle) {
    Item item = CloudItem(id, id + ".txt", {"folder-f"});
    SetContentCacheId(cache_id, &item);
    // The record says 5 bytes for each file. Only entry 20 is given 7 bytes below, so "grown" is
    // the one whose content has outrun its record.
    SetLocalContentSize(5, &item);
    SetLocalOnlyBoolProperty(kUnsavedWritesKey, true, &item);
    if (open_handle) SetLocalOnlyBoolProperty(kDirtyHandleKey, true, &item);
    return item;
  };
  store_.Seed({Folder("folder-f", "F"), marked("buffered", 10, false), marked("grown", 20, true),
               marked("deleted", 30, false), marked("saved", 40, true)});
  // "saved" was closed: its close took the mark with the open handle's.
  Item saved = *store_.Stored("saved");
  RemoveLocalOnlyProperty(kUnsavedWritesKey, &saved);
  store_.Seed({saved});
  store_.cache().PutEntry(10, "12345");
  store_.cache().PutEntry(20, "1234567");
  store_.cache().PutEntry(30, "12345");
  store_.cache().PutEntry(40, "12345");
  MutateItemResponse response;
  ASSERT_EQ(store_.Commit(testing::Delete("deleted"), CommitOptions(), &response), SUCCESS);

  // Counts the loss notifications per item and then empties the recorder, so the next call reports
  // only what the following run told.
  const auto told = [&] {
    std::map<int64_t, int> times;
    for (const SyncEngineActivityNotification& activity : delegate_.activities) {
      if (TellsLoss(activity) && activity.item_event().status() == kContentLostStatus) {
        ++times[activity.item_event().primary_id()];
      }
    }
    delegate_.activities.clear();
    return times;
  };
  ASSERT_EQ(RunInit(), SUCCESS);
  std::map<int64_t, int> first = told();
  // Indexing an item that was not told yields 0 and fails the comparison. For "saved" `count` is
  // used instead, which shows that no entry exists at all.
  EXPECT_EQ(first[store_.StableId("buffered")], 1);
  EXPECT_EQ(first[store_.StableId("grown")], 1);
  EXPECT_EQ(first.count(store_.StableId("saved")), 0u);
  // The deleted file may be told once or not at all; what is ruled out is telling it twice.
  EXPECT_LE(first[store_.StableId("deleted")], 1);
  for (const char* id : {"buffered", "grown"}) {
    OwnedItem item = store_.Stored(id);
    ASSERT_TRUE(item) << id;
    // The mark has to be gone from the stored item, since it would otherwise still be there for
    // the next start to find.
    EXPECT_FALSE(HasLocalProperty(kUnsavedWritesKey, *item)) << id;
  }

  ASSERT_EQ(RunInit(), SUCCESS);
  EXPECT_EQ(told(), (std::map<int64_t, int>{})) << "told again at the next start";
}

TEST_F(InitTaskTest, ACrashStateIsRepairedInOneTransaction) {
  testing::ScopedLogCapture log;
  Item private_trashed = CloudItem("private", "p.txt", {"folder-f"});
  // Trashed and never to be uploaded, so the repair removes it. The plain trashed item below
  // differs only in lacking this property, and it stays.
  SetLocalOnlyBoolProperty(kDoNotUploadKey, true, &private_trashed);
  private_trashed.set_trashed(true);
  Item trashed = CloudItem("trashed", "t.txt", {"folder-f"});
  trashed.set_trashed(true);
  Item stale = CloudItem("stale", "s.txt", {"folder-f"});
  SetLocalOnlyBoolProperty(kDeleteItemOnStartupKey, true, &stale);
  // Carries the same delete-on-startup mark as "stale", but gets a queued retitle below, and that
  // pending change keeps it in the store.
  Item stale_queued = CloudItem("stale-queued", "q.txt", {"folder-f"});
  SetLocalOnlyBoolProperty(kDeleteItemOnStartupKey, true, &stale_queued);
  auto written = [](const std::string& id, int64_t cache_id, int64_t local_size) {
    Item item = CloudItem(id, id + ".txt", {"folder-f"});
    SetContentCacheId(cache_id, &item);
    SetLocalContentSize(local_size, &item);
    SetLocalOnlyBoolProperty(kDirtyHandleKey, true, &item);
    return item;
  };
  Item pinned = CloudItem("pinned", "pin.txt", {"folder-f"});
  pinned.set_head_revision_id("r1");
  SetContentCacheId(30, &pinned);
  // The cached entry is of the head revision r1, whose size is 10, yet entry 30 holds only 4
  // bytes. The revision matches and the content is incomplete, so the item has to be fetched
  // again.
  SetContentEntryItemAndRevisionId("pinned", "r1", &pinned);
  SetContentEntryRevisionSize(10, &pinned);
  SetLocalOnlyBoolProperty(kPinnedKey, true, &pinned);
  store_.Seed({Folder("folder-f", "F"), private_trashed, trashed, stale, stale_queued,
               written("same", 10, 5), written("grown", 20, 5), pinned});
  store_.cache().PutEntry(10, "12345");
  store_.cache().PutEntry(20, "1234567");
  store_.cache().PutEntry(30, "half");  // 4 of the revision's 10 bytes

  MutateItemRequest retitle;
  retitle.set_type(MutateItemRequest::UPDATE);
  retitle.set_id("stale-queued");
  retitle.set_title("mine.txt");
  MutateItemResponse response;
  ASSERT_EQ(store_.Commit(retitle, CommitOptions(), &response), SUCCESS);
  const int64_t grown = store_.StableId("grown");
  Queue([&](OperationQueue* queue) {
    // The retitle is the first operation in the queue. Only the state is set in the delta, so the
    // operation keeps its other fields and looks as if the process died while sending it.
    Status status = queue->AddOperation(queue->begin(), [] {
      Operation delta;
      delta.set_state(Operation::PROCESSING);
      return delta;
    }());
    if (status != SUCCESS) return status;
    Operation upload;
    upload.set_stable_id(grown);
    // An upload of entry 20 is already waiting when the repair finds that "grown" has 7 bytes
    // instead of 5. The checks below expect one upload for the item afterwards, not two.
    upload.mutable_content_upload()->mutable_content_entry()->set_id(20);
    return queue->AddOperation(queue->end(), std::move(upload));
  });

  ASSERT_EQ(RunInit(), SUCCESS);

  EXPECT_FALSE(store_.Stored("private"));
  EXPECT_TRUE(store_.Stored("trashed"));
  EXPECT_FALSE(store_.Stored("stale"));
  EXPECT_TRUE(store_.Stored("stale-queued"));
  OwnedItem same = store_.Stored("same");
  ASSERT_TRUE(same);
  EXPECT_FALSE(HasLocalProperty(kDirtyHandleKey, *same));
  // The size already matched the entry, so only the open-handle mark goes and no upload is queued
  // for this item.
  EXPECT_EQ(GetLocalContentSize(*same), 5);
  OwnedItem grown_item = store_.Stored("grown");
  ASSERT_TRUE(grown_item);
  EXPECT_EQ(GetLocalContentSize(*grown_item), 7);
  EXPECT_TRUE(log.sink().Contains("metadata mismatch for item grown"));

  std::vector<Operation> queue = store_.Queue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].state(), Operation::QUEUED);  // cut off while sent: queued again
  EXPECT_EQ(queue[0].retry_count(), 1);            // the cut try counts
  EXPECT_EQ(GetOperationType(queue[1]), CONTENT_UPDATE);
  EXPECT_EQ(queue[1].stable_id(), grown);
  EXPECT_EQ(queue[1].content_upload().opaque_text_12(), "grown.txt");
  // One upload of entry 20 is queued, so the entry carries exactly one dirty count.
  EXPECT_EQ(store_.cache().dirty_count(20), 1);

  // Only the incomplete pinned item is requested, and its entry is locked in the cache.
  EXPECT_EQ(prefetched_, std::vector<int64_t>{store_.StableId("pinned")});
  EXPECT_TRUE(store_.cache().IsLocked(30));
  ASSERT_EQ(metrics_.timings.size(), 7u);
  for (int64_t timing : metrics_.timings) EXPECT_GE(timing, 0);
}

}  // namespace
}  // namespace brannic
