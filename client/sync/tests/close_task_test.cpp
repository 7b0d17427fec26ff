// The close task over the real store, the file-backed cache and the fake cloud: a shared open
// only loses a reference; the last close flushes and queues the upload before the handles
// close; a prefetch close keeps only entries of the head revision.
#include "client/sync/close_task.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/file_stream.h"
#include "client/common/item_util.h"
#include "client/sync/open_task.h"
#include "client/sync/read_content_task.h"
#include "client/sync/swap_flow.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/tests/content_test_support.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using testing::ContentItem;
using testing::Entry;
using testing::Pattern;

// Each test brings a content context into some state, closes it, and then looks at the result, the
// context, the cache's recorded calls and locks, and the stored item with its upload queue. Small
// writes stay buffered in the context and mark it dirty, so the close is what carries them to the
// cache. The prefetch tests build their context by hand, since they need to set its download state
// directly. Entry 5 is the item's active content entry in these tests.
constexpr int64_t kCacheId = 5;

class CloseTaskTest : public testing::ContentTaskTest {
 public:
  SyncTaskResult Close(const std::shared_ptr<ContentContextImpl>& context) {
    CloseTaskImpl task(SyncTaskName(kCloseTaskName), context, Environment());
    return RunTask(&task);
  }
  // Writes at offset 0, so "abc" replaces the first three bytes of the content.
  Status Write(const std::shared_ptr<ContentContextImpl>& context, const std::string& bytes) {
    WriteContentTaskImpl task(SyncTaskName(kWriteContentTaskName), context, WRITE, 0,
                              DataBuffer(bytes.data(), static_cast<int64_t>(bytes.size())),
                              Environment());
    return RunTask(&task).status;
  }
  // Reading a single byte is enough to leave an open reader on the context for the close to deal
  // with.
  Status Read(const std::shared_ptr<ContentContextImpl>& context) {
    ReadContentTaskImpl task(SyncTaskName(kReadContentTaskName),
                             SyncTaskName(kFetchContentTaskName), context, 0, 1, Environment());
    return RunTask(&task).status;
  }
  // Reads the item from the store again, so it shows what the close saved. The set leaves the
  // order of the entries out of the comparison.
  std::set<int64_t> InactiveIds(const std::string& id) {
    std::set<int64_t> ids;
    for (const LocalContentEntry& entry : GetInactiveContentEntries(*store_->Stored(id))) {
      ids.insert(entry.id());
    }
    return ids;
  }
};

TEST_F(CloseTaskTest, ClosingOneOfTwoReadOpensTouchesNothing) {
  auto context = OpenItem(10);
  OpenTaskImpl again(SyncTaskName(kOpenTaskName), OPEN_FOR_READ, context->stable_id(),
                     LocalContentEntry(), Environment());
  ASSERT_EQ(RunTask(&again).status, SUCCESS);
  // The write makes the context dirty, so a close that wrongly flushed would show up in the
  // cache's calls, which are cleared just after it.
  ASSERT_EQ(Write(context, "abc"), SUCCESS);
  harness_->cache().ClearCalls();
  CloseTaskImpl task(SyncTaskName(kCloseTaskName), context, Environment());
  int calls = 0;
  // Run is called directly and not through RunTask, so nothing pumps the runner before the count
  // is checked: the answer must come from inside the call.
  task.Run([&](SyncTaskResult result) {
    EXPECT_EQ(result.status, SUCCESS);
    // Although the context is dirty, this close reports no modification; that is left to the last
    // close, which does the flush.
    EXPECT_FALSE(result.content_modified);
    ++calls;
  });
  EXPECT_EQ(calls, 1);  // answered inside the call
  EXPECT_EQ(contexts_->GetRefererenceCount(context->stable_id()), 1);
  EXPECT_FALSE(context->is_closed);
  EXPECT_TRUE(context->is_dirty);
  EXPECT_TRUE(harness_->cache().calls().empty());
  // Gives up the other open's reference by hand, as no second close follows in this test.
  contexts_->Release(context->stable_id());
}

TEST_F(CloseTaskTest, TheLastCloseFlushesAndQueuesTheUploadBeforeClosingHandles) {
  // The parent must be in the store, because the close also marks the folder's content as
  // modified, which the last check reads.
  store_->Seed({testing::Folder("p", "P")});
  Item item = ContentItem("f1", "f.bin", "r1", 10);
  item.add_parent("p");
  StoreContentEntry(Entry(kCacheId, "f1", "r1", 10), &item);
  SeedCloudFile("f1", Pattern(10));
  const Item seeded = Seed(item);
  OpenTaskImpl open(SyncTaskName(kOpenTaskName), OPEN_FOR_READ, seeded.stable_id(),
                    LocalContentEntry(), Environment());
  auto context = RunTask(&open).content_context;
  harness_->cache().PutEntry(kCacheId, Pattern(10));
  ASSERT_EQ(Read(context), SUCCESS);
  ASSERT_EQ(Write(context, "abc"), SUCCESS);
  // Cleared after the read and write, so the order checked below is that of the close alone.
  harness_->cache().ClearCalls();
  SyncTaskResult result = Close(context);
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_TRUE(result.content_modified);
  EXPECT_TRUE(context->is_closed);
  EXPECT_FALSE(contexts_->Contains(seeded.stable_id()));
  const std::vector<std::string> calls = harness_->cache().calls();
  // The starting value calls.size() stands for "no close seen yet". The first close is kept and
  // the last write overwritten, so the comparison below holds only if all writes precede all
  // closes.
  size_t last_write = 0, first_close = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("Write", 0) == 0) last_write = i;
    if (calls[i].rfind("CloseReader", 0) == 0 && first_close == calls.size()) first_close = i;
  }
  EXPECT_LT(last_write, first_close);
  EXPECT_EQ(harness_->cache().CallsTo("CloseReader").size(), 2u);
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
  // The open's hold is given back; the queued upload keeps its own.
  EXPECT_EQ(harness_->cache().dirty_count(kCacheId), 1);
  // Three new bytes followed by the seven old ones from position 3 on: the write changes the start
  // of the entry and keeps its length of 10.
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), "abc" + Pattern(7, 3));
  int uploads = 0;
  for (const Operation& operation : store_->Queue()) uploads += operation.has_content_upload();
  EXPECT_EQ(uploads, 1);
  OwnedItem stored = store_->Stored("f1");
  // The mark of a dirty handle must be gone from the stored item once its bytes are flushed and
  // the upload is queued.
  EXPECT_FALSE(HasLocalProperty(kDirtyHandleKey, *stored));
  EXPECT_EQ(GetLocalContentSize(*stored), 10);
  EXPECT_TRUE(HasLocalContentModifiedDate(*store_->Stored("p")));
}

TEST_F(CloseTaskTest, AReadOnlyCloseDoesNoStoreWork) {
  auto context = OpenItem(10);
  harness_->cache().PutEntry(kCacheId, Pattern(10));
  ASSERT_EQ(Read(context), SUCCESS);
  // The count is taken after the open and the read, so any rise could only come from the close.
  const int begins = harness_->store().sqlite()->begins.load();
  SyncTaskResult result = Close(context);
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_FALSE(result.content_modified);
  EXPECT_EQ(harness_->store().sqlite()->begins.load(), begins);
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
  EXPECT_EQ(harness_->cache().dirty_count(kCacheId), 0);
}

TEST_F(CloseTaskTest, APrefetchCloseKeepsOnlyEntriesOfTheHeadRevision) {
  // The head revision is r2. Entries 5 (active) and 7 are of r1, 8 is of r2, and 20 is the
  // prefetched one. A complete download adds 20 to the inactive list and drops 7, while 5 loses
  // its lock but keeps its bytes. An unfinished download loses only 20. Without a download nothing
  // changes, and 20 stays locked.
  struct Case {
    const char* name;
    bool downloaded;
    bool started;
    std::set<int64_t> inactive;
    std::set<int64_t> removed;
    std::set<int64_t> unlocked;
  };
  const Case cases[] = {
      {"a complete download", true, true, {8, 20}, {7}, {5, 7}},
      {"a download that did not finish", false, true, {7, 8}, {20}, {20}},
      {"no download", false, false, {7, 8}, {}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row needs an untouched store and cache. The fixture has already been set up for the
    // first row, so it is torn down before being set up again.
    TearDown();
    SetUp();
    Item item = ContentItem("f1", "f.bin", "r2", 4);
    StoreContentEntry(Entry(kCacheId, "f1", "r1", 3), &item);
    SetInactiveContentEntries({Entry(7, "f1", "r1", 3), Entry(8, "f1", "r2", 4)}, &item);
    const Item seeded = Seed(item);
    // All four entries start with bytes and a lock, so that anything the close removes or unlocks
    // can be seen.
    for (int64_t id : {int64_t{5}, int64_t{7}, int64_t{8}, int64_t{20}}) {
      harness_->cache().PutEntry(id, "abcd");
      harness_->cache().Lock(id);
    }
    auto context = std::make_shared<ContentContextImpl>(
        OPEN_FOR_PREFETCH, seeded.stable_id(), "f1", 20, "r2", 4, true, false, true, false, "bin",
        false, "f.bin", &harness_->metrics());
    context->is_downloaded = row.downloaded;
    context->download_started = row.started;
    EXPECT_EQ(Close(context).status, SUCCESS);
    EXPECT_EQ(InactiveIds("f1"), row.inactive);
    for (int64_t id : {int64_t{5}, int64_t{7}, int64_t{8}, int64_t{20}}) {
      // The entries were filled with "abcd", so empty bytes can only mean that the entry was
      // removed.
      EXPECT_EQ(harness_->cache().EntryBytes(id).empty(), row.removed.count(id) == 1) << id;
      EXPECT_EQ(harness_->cache().IsLocked(id), row.unlocked.count(id) == 0) << id;
    }
  }
}

// A damaged stored list is never overwritten and nothing it may name leaves the cache.
TEST_F(CloseTaskTest, APrefetchCloseOverADamagedInactiveListKeepsEverything) {
  Item item = ContentItem("f1", "f.bin", "r2", 4);
  StoreContentEntry(Entry(kCacheId, "f1", "r1", 3), &item);
  SetInactiveContentEntries({Entry(7, "f1", "r1", 3)}, &item);
  const Item seeded = Seed(item);
  const std::string damaged("\x0a\x09\x08", 3);  // an entry longer than the list
  // The damage is written straight into the database after seeding, since the normal setter would
  // store a well-formed list.
  testing::OverwriteItemProperty(harness_->store().options().database_path(), "f1",
                                 kInactiveContentEntriesKey, damaged);
  harness_->cache().PutEntry(7, "abc");
  harness_->cache().Lock(7);
  auto context = std::make_shared<ContentContextImpl>(OPEN_FOR_PREFETCH, seeded.stable_id(), "f1",
                                                      20, "r2", 4, true, false, true, false, "bin",
                                                      false, "f.bin", &harness_->metrics());
  context->is_downloaded = true;
  const Status status = Close(context).status;
  EXPECT_TRUE(status == kUnparsableContentEntry || status == kUnparsableLocalProperty) << status;
  EXPECT_TRUE(context->is_closed);
  // Compares the raw stored bytes, because a list that cannot be parsed cannot be compared entry
  // by entry.
  EXPECT_EQ(testing::StoredPropertyBytes(harness_->store().options().database_path(), "f1",
                                         kInactiveContentEntriesKey),
            damaged);
  // Entry 7 is of the old revision r1 and would be dropped if the list were readable. It has to
  // stay, with its lock, as long as the list cannot be read.
  EXPECT_EQ(harness_->cache().EntryBytes(7), "abc");
  EXPECT_TRUE(harness_->cache().IsLocked(7));
}

// The cache refuses the buffered bytes at the last close: the close answers the cache's status,
// still closes the context and its handles, and reports no failed check of its own (the metrics
// delegate fails the test on any report it was not told to expect).
TEST_F(CloseTaskTest, AFlushTheCacheRefusesAnswersItsStatusAndNoFalseCheck) {
  auto context = OpenItem(10);
  ASSERT_EQ(Write(context, "abc"), SUCCESS);
  ASSERT_TRUE(context->is_dirty);
  // The failure is switched on after the write was accepted. The three bytes are still in the
  // buffer, so the close is the first to meet the refusal.
  harness_->cache().FailWritesFrom(0, GENERIC_ERROR);
  testing::ScopedLogCapture log;
  SyncTaskResult result = Close(context);
  EXPECT_EQ(result.status, GENERIC_ERROR);
  EXPECT_TRUE(context->is_closed);
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
  EXPECT_FALSE(log.sink().Contains("Assertion failed")) << "a check failed on a refused flush";
}

// Bytes answered SUCCESS went with a write the cache refused whole: the close fails with the
// cache's status, queues no upload, and drops the cloud file's entry, so the next open reads the
// cloud's last good bytes rather than whatever the entry holds.
TEST_F(CloseTaskTest, ACloseAfterLostBytesFailsAndDropsTheEntry) {
  auto context = OpenItem(10);
  harness_->cache().PutEntry(kCacheId, Pattern(10));
  ASSERT_EQ(Write(context, "abc"), SUCCESS);
  harness_->cache().FailWritesFrom(0, kNoSpaceLeft);
  // A full buffer's worth of bytes on top of the three already held cannot all stay buffered, so
  // this write has to reach the cache and is refused there.
  const std::string more(WriteContentFlowImpl::kWriteBufferBytes, 'x');
  WriteContentTaskImpl refused(SyncTaskName(kWriteContentTaskName), context, WRITE, 3,
                               DataBuffer(more.data(), static_cast<int64_t>(more.size())),
                               Environment());
  ASSERT_EQ(RunTask(&refused).status, kNoSpaceLeft);
  // The context remembers the refusal, which is how the later close knows that bytes already
  // answered with SUCCESS are gone.
  ASSERT_EQ(context->lost_write, kNoSpaceLeft);
  SyncTaskResult result = Close(context);
  EXPECT_EQ(result.status, kNoSpaceLeft);
  EXPECT_TRUE(context->is_closed);
  EXPECT_EQ(harness_->cache().open_handles(), 0u);
  // The entry was cached before the close, so its absence shows that the close dropped it.
  EXPECT_FALSE(harness_->cache().IsCached(kCacheId));
  for (const Operation& operation : store_->Queue()) {
    EXPECT_FALSE(operation.has_content_upload()) << "an upload was queued";
  }
}

TEST_F(CloseTaskTest, AModifiedItemToBeDeletedAtStartUpClosesWith44) {
  Item item = ContentItem("f1", "f.bin", "r1", 10);
  StoreContentEntry(Entry(kCacheId, "f1", "r1", 10), &item);
  // The mark is set before seeding, so the item is already due for deletion when it is opened and
  // written.
  SetLocalOnlyBoolProperty(kDeleteItemOnStartupKey, true, &item);
  SeedCloudFile("f1", Pattern(10));
  const Item seeded = Seed(item);
  OpenTaskImpl open(SyncTaskName(kOpenTaskName), OPEN_FOR_READ, seeded.stable_id(),
                    LocalContentEntry(), Environment());
  auto context = RunTask(&open).content_context;
  ASSERT_EQ(Write(context, "abc"), SUCCESS);
  SyncTaskResult result = Close(context);
  EXPECT_EQ(result.status, kModifiedItemDeletedOnStartup);
  // The error does not hide the change: the result still says the content was modified, and the
  // context is closed as after a success.
  EXPECT_TRUE(result.content_modified);
  EXPECT_TRUE(context->is_closed);
}

}  // namespace
}  // namespace brannic
