// The throttled queue and the content prefetcher: at most three running, start order, removal,
// age limit, and the download reports of prefetches.
#include "client/sync/content_prefetcher.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/sync/activity_reporter.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/recording_engine_delegate.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using Ids = std::vector<int64_t>;

// Records starts and keeps each completion for the test to call.
struct Starts {
  // Holds the ids in start order and keeps them after they finish, so an id started twice would
  // show up twice.
  Ids started;
  std::map<int64_t, ThrottledRequestQueue::Completion> pending;
  // Takes the completion out of the map before calling it, because the call can start the next id,
  // and that writes to pending again. Erasing afterwards could drop the new completion of an id
  // that was started anew. An id that is not pending makes at() throw.
  void Finish(int64_t id) {
    auto completion = std::move(pending.at(id));
    pending.erase(id);
    completion(SUCCESS);
  }
};

class ThrottledRequestQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start function only records, so an id stays running until the test finishes it. It has
    // to be set before the first enqueue, since the queue calls it from inside EnqueueBack while
    // slots are free.
    queue_.set_start_function([this](int64_t id, ThrottledRequestQueue::Completion done) {
      starts_.started.push_back(id);
      starts_.pending[id] = std::move(done);
    });
  }
  testing::FakeClock clock_;
  // Three may run at once, and an id may wait less than 1000 ms by the test's clock.
  ThrottledRequestQueue queue_{3, 1000, &clock_};
  Starts starts_;
};

TEST_F(ThrottledRequestQueueTest, FiveIdsStartThreeAndEachCompletionStartsTheNext) {
  for (int64_t id : {1, 2, 3, 4, 5}) queue_.EnqueueBack(id);
  EXPECT_EQ(starts_.started, (Ids{1, 2, 3}));
  EXPECT_EQ(queue_.running(), 3);
  // A running id enqueued again is not started twice; a new front id goes next, a back one last.
  queue_.EnqueueBack(2);
  // The waiting ids are now 9, 4, 5 and 8, so the slot freed by 2 goes to 9.
  queue_.EnqueueFront(9);
  queue_.EnqueueBack(8);
  starts_.Finish(2);
  EXPECT_EQ(starts_.started, (Ids{1, 2, 3, 9}));
  // A completion that comes twice frees one slot only.
  auto completion = starts_.pending.at(1);
  // The copy above is needed because Finish removes the stored completion. This first call starts
  // 4. Had the second freed another slot, 5 would have started as well.
  starts_.Finish(1);
  completion(SUCCESS);
  EXPECT_EQ(starts_.started, (Ids{1, 2, 3, 9, 4}));
  EXPECT_EQ(queue_.running(), 3);
  // The waiting ids 5 and 8 take the slots of 3 and 9. Nothing is left for the slot of 4, and the
  // final list has 2 only once although it was enqueued again while running.
  starts_.Finish(3);
  starts_.Finish(9);
  starts_.Finish(4);
  EXPECT_EQ(starts_.started, (Ids{1, 2, 3, 9, 4, 5, 8}));
  starts_.Finish(5);
  starts_.Finish(8);
  EXPECT_EQ(queue_.running(), 0);
  EXPECT_FALSE(queue_.IsQueued(8));
}

TEST_F(ThrottledRequestQueueTest, OnlyWaitingIdsCanBeRemovedAndOldOnesAreDropped) {
  for (int64_t id : {1, 2, 3, 4, 5}) queue_.EnqueueBack(id);
  // 1 is already running, so it cannot be removed. 4 still waits and can be, but only once.
  EXPECT_FALSE(queue_.RemoveQueued(1));
  EXPECT_TRUE(queue_.RemoveQueued(4));
  EXPECT_FALSE(queue_.IsQueued(4));
  EXPECT_FALSE(queue_.RemoveQueued(4));
  queue_.EnqueueBack(6);
  // Waited a second: 5 is dropped; 6, enqueued again just now, is refreshed and starts.
  clock_.AdvanceMillis(1000);
  // Without this second enqueue 6 would have waited the same 1000 ms as 5 and been dropped with
  // it. The limit itself already counts as too old.
  queue_.EnqueueBack(6);
  starts_.Finish(1);
  EXPECT_EQ(starts_.started, (Ids{1, 2, 3, 6}));
  EXPECT_FALSE(queue_.IsQueued(5));
}

TEST(ThrottledRequestQueueLifetimeTest, ACompletionAfterTheQueueIsGoneDoesNothing) {
  // Declared outside the block so that the completion outlives the queue it belongs to.
  ThrottledRequestQueue::Completion late;
  {
    ThrottledRequestQueue queue;
    queue.set_start_function(
        [&](int64_t, ThrottledRequestQueue::Completion done) { late = std::move(done); });
    queue.EnqueueBack(1);
  }
  // Stops the test if the id was never started, since there would be no completion to call.
  ASSERT_TRUE(late);
  late(SUCCESS);
}

// The local title and the file size are what the download reports below show, as in 0/70:title 2
// for an item with nothing cached.
fenwel::ds::Item Item(int64_t stable_id, int64_t file_size) {
  fenwel::ds::Item item;
  item.set_stable_id(stable_id);
  item.set_file_size(file_size);
  SetLocalOnlyStringProperty(kLocalTitleKey, "title " + std::to_string(stable_id), &item);
  return item;
}

TEST(ContentPrefetcherTest, PrefetchesAreReportedAsDownloadsAndWaitingOnesCanBeCancelled) {
  testing::SyncStoreHarness harness(testing::StoreAnswers::kInsideCall);
  testing::RecordingEngineDelegate delegate;
  testing::FileContentCache cache;
  // These ten bytes are the 10 in the first event's 10/40.
  cache.PutEntry(500, "0123456789");
  ActivityReporter reporter(&delegate, &cache);
  std::map<int64_t, std::function<void(Status)>> opens;
  std::vector<std::pair<int64_t, int64_t>> opened;
  ContentPrefetcher prefetcher(&reporter, &cache, harness.store(),
                               [&](int64_t stable_id, int64_t download_id, auto done) {
                                 opened.emplace_back(stable_id, download_id);
                                 opens[stable_id] = std::move(done);
                               });
  // The file size of 99 differs from the entry's revision size of 40 on purpose: the report shows
  // 40, so the entry's size is used when there is one.
  fenwel::ds::Item with_entry = Item(1, 99);
  LocalContentEntry entry;
  entry.set_id(500);
  entry.set_revision_size(40);
  StoreContentEntry(entry, &with_entry);
  prefetcher.Schedule(with_entry);
  prefetcher.Schedule(with_entry);  // already queued: no second download id
  // Items 2 and 3 take the remaining slots and 4 waits, so three opens are seen, each with its own
  // download id.
  for (int64_t id : {2, 3, 4}) prefetcher.Schedule(Item(id, 70));
  EXPECT_EQ(opened, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 2}, {3, 3}}));

  prefetcher.Cancel(Item(4, 70));  // waiting: dropped and reported finished
  prefetcher.Cancel(Item(1, 99));  // running: goes on
  // Ends the open of item 1 with a failure, which is reported as status 11. The freed slot opens
  // nothing, because 4 was cancelled.
  opens.at(1)(UNAVAILABLE_RESOURCE);
  // Four ids were drawn for four items: the repeated Schedule took none, and item 4 got its id
  // while still waiting.
  EXPECT_EQ(harness.store()->request_counter(), 4);

  std::vector<std::string> events;
  for (const auto& notification : delegate.activities) {
    const ItemEvent& event = notification.item_event();
    std::string text = std::to_string(event.type()) + ":" + std::to_string(event.primary_id()) +
                       ":" + std::to_string(event.secondary_id()) + ":" +
                       std::to_string(event.status());
    // Events of type 6 also carry the bytes held, the total and the title, so only their text is
    // extended.
    if (event.type() == 6) {
      text += ":" + std::to_string(event.opaque_value_5()) + "/" +
              std::to_string(event.opaque_value_6()) + ":" + event.opaque_text_7();
    }
    events.push_back(text);
  }
  // Each text reads type, primary id, secondary id, status. Item 4 has its type 6 event although
  // it never opened, and its closing event precedes that of item 1 because Cancel reports at once.
  EXPECT_EQ(events, (std::vector<std::string>{"6:1:1:1:10/40:title 1", "6:2:2:1:0/70:title 2",
                                              "6:3:3:1:0/70:title 3", "6:4:4:1:0/70:title 4",
                                              "9:4:4:1", "9:1:1:11"}));
  // The cancelled item can be scheduled again with a new download id.
  prefetcher.Schedule(Item(4, 70));
  // Items 2 and 3 are still running, so the slot left by 1 lets 4 open immediately.
  EXPECT_EQ(opened.back(), (std::pair<int64_t, int64_t>{4, 5}));
}

}  // namespace
}  // namespace brannic
