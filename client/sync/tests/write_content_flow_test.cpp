// Writes, truncates and flushes of an opened item over the real store, the file-backed cache and
// the fake cloud: what reaches the cache and when, when the base revision is downloaded first,
// and what is recorded on the item and queued for upload.
#include "client/sync/write_content_flow.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/file_stream.h"
#include "client/sync/open_task.h"
#include "client/sync/operation_util.h"
#include "client/sync/tests/content_test_support.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using testing::ContentItem;
using testing::Entry;
using testing::Pattern;

constexpr int64_t kCacheId = 5;

class WriteContentTest : public testing::ContentTaskTest {
 public:
  std::shared_ptr<ContentContextImpl> OpenItem(int64_t size, bool do_not_upload = false) {
    return ContentTaskTest::OpenItem(size, kCacheId, do_not_upload);
  }
  Status Write(const std::shared_ptr<ContentContextImpl>& context, WriteContentMode mode,
               int64_t offset, const std::string& bytes = "") {
    WriteContentTaskImpl task(SyncTaskName("WriteContentTask"), context, mode, offset,
                              DataBuffer(bytes.data(), static_cast<int64_t>(bytes.size())),
                              Environment());
    return RunTask(&task).status;
  }
  std::vector<Operation> ContentUpdates() {
    std::vector<Operation> updates;
    for (const Operation& operation : store_->Queue()) {
      if (operation.has_content_upload()) updates.push_back(operation);
    }
    return updates;
  }
  int Downloads() {
    int count = 0;
    for (const Json::Value& request : cloud_->Log(true)) {
      count += request["query"].toStyledString().find("media") != std::string::npos;
    }
    return count;
  }
};

TEST_F(WriteContentTest, SmallWritesReachTheCacheInOneBatchAtTheBufferStart) {
  constexpr int64_t kChunk = 4096;
  auto context = OpenItem(32 * kChunk);
  const int begins = harness_->store().sqlite()->begins.load();
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(Write(context, WRITE, i * kChunk, Pattern(kChunk, i * kChunk)), SUCCESS);
  }
  EXPECT_TRUE(harness_->cache().CallsTo("Write").empty());
  // Only the first stored the item's mark of unsaved writes.
  EXPECT_EQ(harness_->store().sqlite()->begins.load(), begins + 1);
  EXPECT_TRUE(HasLocalProperty(kUnsavedWritesKey, *store_->Stored("f1")));
  EXPECT_TRUE(context->is_dirty);
  ASSERT_EQ(Write(context, WRITE, 31 * kChunk, Pattern(kChunk, 31 * kChunk)), SUCCESS);
  const std::vector<std::string> writes = harness_->cache().CallsTo("Write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].rfind("Write 0 131072", 0), 0u) << writes[0];
  // The buffer covered the whole revision: nothing was downloaded under it.
  EXPECT_EQ(Downloads(), 0);
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(32 * kChunk));
  EXPECT_TRUE(context->dirty_handle_persisted);
  EXPECT_TRUE(HasLocalProperty(kDirtyHandleKey, *store_->Stored("f1")));
  // Moved into the cache is not yet committed.
  EXPECT_TRUE(context->is_dirty);
  EXPECT_TRUE(ContentUpdates().empty());
}

// Writes answered since the last save are marked on the item once, before the first is answered;
// a flush or a cut saves them and drops the mark, and the next write marks the item again.
TEST_F(WriteContentTest, UnsavedWritesAreMarkedOncePerSaveAndTheSaveDropsTheMark) {
  auto context = OpenItem(1000);
  harness_->cache().PutEntry(kCacheId, Pattern(1000));
  const auto marked = [&] { return HasLocalProperty(kUnsavedWritesKey, *store_->Stored("f1")); };
  const auto begins = [&] { return harness_->store().sqlite()->begins.load(); };
  struct Step {
    WriteContentMode mode;
    int64_t offset;
    int added_transactions;  // -1: not counted
    bool marked_after;
  };
  // A flush stores its record whether or not anything is pending: its transactions are not counted.
  const Step steps[] = {
      {WRITE, 0, 1, true},  {WRITE, 10, 0, true}, {FLUSH, 0, -1, false},      {FLUSH, 0, -1, false},
      {WRITE, 20, 1, true}, {WRITE, 30, 0, true}, {TRUNCATE, 500, -1, false}, {WRITE, 0, 1, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.mode) + " at " + std::to_string(step.offset));
    const int before = begins();
    ASSERT_EQ(Write(context, step.mode, step.offset, step.mode == WRITE ? "0123456789" : ""),
              SUCCESS);
    if (step.added_transactions >= 0) {
      EXPECT_EQ(begins() - before, step.added_transactions);
    }
    EXPECT_EQ(marked(), step.marked_after);
  }
}

TEST_F(WriteContentTest, AWriteAwayFromTheBufferEndWritesTheBufferFirst) {
  auto context = OpenItem(1000);
  ASSERT_EQ(Write(context, WRITE, 0, "0123456789"), SUCCESS);
  ASSERT_EQ(Write(context, WRITE, 500, "abc"), SUCCESS);
  const std::vector<std::string> writes = harness_->cache().CallsTo("Write");
  ASSERT_EQ(writes.size(), 2u);  // the base revision, then the old buffer over it
  EXPECT_EQ(writes[1].rfind("Write 0 10", 0), 0u) << writes[1];
  EXPECT_EQ(Downloads(), 1);
  EXPECT_EQ(context->write_buffer_start_offset, 500);
  EXPECT_EQ(context->write_buffer.TotalSize(), 3);
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), "0123456789" + Pattern(990, 10));
}

// A write the cache refuses whole (a full disk): when only the refused write's own bytes went with
// it, the item is as it was before the write, changed by nothing and queued for nothing; when bytes
// answered SUCCESS before went with it, the content is no longer what the app wrote, and its
// flush fails and queues nothing, so no upload replaces the cloud's bytes.
TEST_F(WriteContentTest, AWriteTheCacheRefusesLeavesTheContentAsItWasOrFailsItsFlush) {
  constexpr int64_t kFull = WriteContentFlowImpl::kWriteBufferBytes;
  for (bool acknowledged_before : {false, true}) {
    SCOPED_TRACE(acknowledged_before ? "acknowledged bytes went with it" : "its own bytes alone");
    TearDown();
    SetUp();
    auto context = OpenItem(1000);
    harness_->cache().PutEntry(kCacheId, Pattern(1000));
    int64_t offset = 0;
    if (acknowledged_before) {
      ASSERT_EQ(Write(context, WRITE, 0, "0123456789"), SUCCESS);
      offset = 10;
    }
    harness_->cache().FailWritesFrom(0, kNoSpaceLeft);
    EXPECT_EQ(Write(context, WRITE, offset, Pattern(kFull, 7)), kNoSpaceLeft);
    EXPECT_TRUE(context->write_buffer.empty());
    EXPECT_EQ(context->is_modified, acknowledged_before);
    EXPECT_EQ(context->lost_write, acknowledged_before ? kNoSpaceLeft : SUCCESS);
    // A context left clean is flushed by no one; one that lost bytes fails its flush.
    EXPECT_EQ(context->is_dirty, acknowledged_before);
    if (acknowledged_before) {
      EXPECT_EQ(Write(context, FLUSH, 0), kNoSpaceLeft);
    }
    EXPECT_TRUE(ContentUpdates().empty());
    EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(1000));
    EXPECT_FALSE(HasLocalContentSize(*store_->Stored("f1")));
  }
}

// Content only this device holds that its cache no longer holds (an entry dropped or cut, or
// holding only part of it): a write past what is held is never filled with zeros the upload would
// take for the file. The flush fails clearly and nothing is recorded or queued.
TEST_F(WriteContentTest, AWriteOverContentTheCacheDoesNotHoldFailsAndQueuesNothing) {
  for (const bool part_held : {false, true}) {
    SCOPED_TRACE(part_held ? "its start held" : "no entry");
    TearDown();
    SetUp();
    auto context = OpenItem(55000);
    context->has_local_content = true;
    context->local_content_size = 55000;
    if (part_held) harness_->cache().PutEntry(kCacheId, Pattern(1000));
    EXPECT_EQ(Write(context, WRITE, 54980, Pattern(16, 3)), SUCCESS);  // buffered
    EXPECT_EQ(Write(context, FLUSH, 0), kContentUnavailable);
    EXPECT_TRUE(ContentUpdates().empty());
    EXPECT_FALSE(HasLocalContentSize(*store_->Stored("f1")));
    const std::string entry = harness_->cache().EntryBytes(kCacheId);
    EXPECT_TRUE(entry == (part_held ? Pattern(1000) : "")) << entry.size() << " bytes";
  }
}

TEST_F(WriteContentTest, TruncateDownloadsTheBaseRevisionOnlyToKeepPartOfIt) {
  for (int64_t length : {0, 10}) {
    SCOPED_TRACE(length);
    TearDown();
    SetUp();
    auto context = OpenItem(1000);
    ASSERT_EQ(Write(context, TRUNCATE, length), SUCCESS);
    EXPECT_EQ(Downloads(), length > 0 ? 1 : 0);
    EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), Pattern(length));
    OwnedItem stored = store_->Stored("f1");
    EXPECT_EQ(GetLocalContentSize(*stored), length);
    EXPECT_EQ(GetLocalContentModifiedDate(*stored), harness_->clock().WallMicros() / 1000);
    EXPECT_FALSE(context->is_dirty);
    EXPECT_TRUE(context->is_modified);
    ASSERT_EQ(ContentUpdates().size(), 1u);
    EXPECT_EQ(ContentUpdates()[0].content_upload().content_entry().id(), kCacheId);
    EXPECT_EQ(ContentUpdates()[0].content_upload().content_entry().revision_id(), "r1");
  }
}

// A cut of an open item with writes still buffered: every commit before the cut (where a push
// reads the queue at once) finds the item dirty, so no push sends the bytes before the cut, and
// the cut joins the one upload.
TEST_F(WriteContentTest, NoCommitBeforeACutLeavesTheItemClean) {
  struct Case {
    const char* name;
    int64_t size;
    int64_t write_at;
    int64_t cut_to;
  };
  for (const Case& c :
       {Case{"cut inside the bytes", 1000, 0, 10}, Case{"cut to nothing", 1000, 0, 0},
        Case{"bytes away from the start", 1000, 500, 600}, Case{"cut past the end", 10, 0, 50}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto context = OpenItem(c.size);
    ASSERT_EQ(Write(context, WRITE, c.write_at, "0123456789"), SUCCESS);
    std::atomic<int> cuts{0};
    std::atomic<int> clean_commits_before_the_cut{0};
    harness_->cache().set_truncate_observer([&](int64_t, int64_t) { ++cuts; });
    harness_->store().sqlite()->set_commit_observer([&] {
      if (cuts.load() == 0 && !context->is_dirty) ++clean_commits_before_the_cut;
    });
    ASSERT_EQ(Write(context, TRUNCATE, c.cut_to), SUCCESS);
    harness_->store().sqlite()->set_commit_observer(nullptr);
    harness_->cache().set_truncate_observer(nullptr);
    EXPECT_EQ(cuts.load(), 1);
    EXPECT_EQ(clean_commits_before_the_cut.load(), 0)
        << "a push could send the upload before the cut";
    EXPECT_FALSE(context->is_dirty);
    EXPECT_EQ(ContentUpdates().size(), 1u);
  }
}

TEST_F(WriteContentTest, ALaterFlushRefreshesTheQueuedUploadsTimeOnlyAfterAHundredMs) {
  auto context = OpenItem(10);
  ASSERT_EQ(Write(context, WRITE, 0, "abc"), SUCCESS);
  ASSERT_EQ(Write(context, FLUSH, 0), SUCCESS);
  ASSERT_EQ(ContentUpdates().size(), 1u);
  const int64_t created = ContentUpdates()[0].opaque_value_16();
  struct Step {
    int64_t wait_ms;
    bool refreshed;
  };
  for (const Step& step : {Step{100, false}, Step{101, true}}) {
    SCOPED_TRACE(step.wait_ms);
    harness_->clock().AdvanceMillis(step.wait_ms);
    ASSERT_EQ(Write(context, WRITE, 0, "x"), SUCCESS);
    ASSERT_EQ(Write(context, FLUSH, 0), SUCCESS);
    const std::vector<Operation> updates = ContentUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].content_upload().has_opaque_text_10());
    EXPECT_EQ(updates[0].opaque_value_16(),
              step.refreshed ? harness_->clock().WallMicros() / 1000 : created);
  }
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), "xbc" + Pattern(7, 3));
}

TEST_F(WriteContentTest, ContentThatMustNotBeUploadedIsRecordedAndKept) {
  auto context = OpenItem(10, true);
  ASSERT_EQ(Write(context, WRITE, 0, "abc"), SUCCESS);
  ASSERT_EQ(Write(context, FLUSH, 0), SUCCESS);
  EXPECT_TRUE(ContentUpdates().empty());
  EXPECT_TRUE(harness_->cache().IsLocked(kCacheId));
  EXPECT_EQ(GetLocalContentSize(*store_->Stored("f1")), 10);
}

TEST_F(WriteContentTest, AClosedOrReadOnlyContextTakesNoWrite) {
  struct Case {
    const char* name;
    bool closed;
    Status status;
  };
  for (const Case& row :
       {Case{"closed", true, CANCELLED}, Case{"read only", false, PERMISSION_DENIED}}) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    auto context = OpenItem(10);
    if (row.closed)
      context->is_closed = true;
    else
      context->editable = false;
    EXPECT_EQ(Write(context, WRITE, 0, "abc"), row.status);
    EXPECT_EQ(Write(context, TRUNCATE, 0), row.status);
    EXPECT_FALSE(context->is_dirty);
    EXPECT_TRUE(context->write_buffer.empty());
    EXPECT_TRUE(harness_->cache().calls().empty());
  }
}

}  // namespace
}  // namespace brannic
