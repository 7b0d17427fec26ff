// The read content task over the real store and the file-backed cache: what it reads, its flush
// first, the one reader a context keeps, failures, and which tasks of the same item it may run
// beside, a running download among them.
#include "client/sync/read_content_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/fetch_content_task.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/tests/content_test_support.h"

namespace brannic {
namespace {

using testing::Pattern;

// OpenItem takes no entry id, so these tests rest on the opened item keeping its content under
// this one; bytes put under another id would not be what a read returns.
constexpr int64_t kCacheId = 5;

class ReadContentTaskTest : public testing::ContentTaskTest {
 public:
  // Builds a task without running it, so the conflict test can compare tasks that never start. The
  // tasks made for one test share the context by shared_ptr, which is how a later read finds the
  // reader an earlier one left.
  std::unique_ptr<ReadContentTaskImpl> Read(const std::shared_ptr<ContentContextImpl>& context,
                                            int64_t offset, int64_t size) {
    return std::make_unique<ReadContentTaskImpl>(SyncTaskName(kReadContentTaskName),
                                                 SyncTaskName(kFetchContentTaskName), context,
                                                 offset, size, Environment());
  }
  // Built from pointer and length, so a zero byte in the content does not cut the string short.
  std::string Bytes(const SyncTaskResult& result) {
    return std::string(reinterpret_cast<const char*>(result.data.data()),
                       static_cast<size_t>(result.data.size()));
  }
};

TEST_F(ReadContentTaskTest, ReadsTheRangeFromTheCacheEntry) {
  auto context = OpenItem(100);
  harness_->cache().PutEntry(kCacheId, Pattern(100));
  auto task = Read(context, 20, 30);
  SyncTaskResult result = RunTask(task.get());
  ASSERT_EQ(result.status, SUCCESS);
  // Pattern(30, 20) is thirty bytes of the pattern from position 20 on, bytes 20 to 49 of the
  // entry. A read that lost its offset would begin at position 0.
  EXPECT_EQ(Bytes(result), Pattern(30, 20));
  // The handle outlives the task in the context, and that lets the next read skip the open.
  EXPECT_NE(context->read_handle, 0);
  // Only the first read opens a reader.
  auto again = Read(context, 0, 5);
  EXPECT_EQ(Bytes(RunTask(again.get())), Pattern(5));
  EXPECT_EQ(harness_->cache().CallsTo("OpenForRead").size(), 1u);
}

TEST_F(ReadContentTaskTest, AnEmptyReadOfADirtyContextStillFlushesIt) {
  auto context = OpenItem(10);
  WriteContentTaskImpl write(SyncTaskName(kWriteContentTaskName), context, WRITE, 0,
                             DataBuffer("abc", 3), Environment());
  ASSERT_EQ(RunTask(&write).status, SUCCESS);
  auto task = Read(context, 0, 0);
  SyncTaskResult result = RunTask(task.get());
  EXPECT_EQ(result.status, SUCCESS);
  EXPECT_EQ(result.data.size(), 0);
  EXPECT_FALSE(context->is_dirty);
  // The write covered bytes 0 to 2 of ten, so the tail must still be positions 3 to 9: a flush
  // that cut the file at the written end would leave "abc" alone.
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), "abc" + Pattern(7, 3));
  EXPECT_EQ(GetLocalContentSize(*store_->Stored("f1")), 10);
}

TEST_F(ReadContentTaskTest, TwoReadsShareOneReaderTheLaterClosesItsOwn) {
  auto context = OpenItem(100);
  harness_->cache().PutEntry(kCacheId, Pattern(100));
  auto first = Read(context, 0, 10);
  auto second = Read(context, 10, 10);
  std::vector<SyncTaskResult> results;
  // Both tasks start before the loop turns, so neither finds a reader in the context and each
  // opens one. Running them one after the other would miss this race.
  first->Run([&](SyncTaskResult result) { results.push_back(std::move(result)); });
  second->Run([&](SyncTaskResult result) { results.push_back(std::move(result)); });
  harness_->RunUntil([&] { return results.size() == 2; });
  // The surplus reader may be closed after both results are out, so the calls are counted once
  // nothing is left to run.
  harness_->Drain();
  EXPECT_EQ(results[0].status, SUCCESS);
  EXPECT_EQ(results[1].status, SUCCESS);
  EXPECT_EQ(harness_->cache().CallsTo("OpenForRead").size(), 2u);
  EXPECT_EQ(harness_->cache().CallsTo("CloseReader").size(), 1u);
  EXPECT_EQ(harness_->cache().open_handles(), 1u);
}

TEST_F(ReadContentTaskTest, FailuresAndAClosedContext) {
  struct Case {
    const char* name;
    // Called after the context and its entry exist and before the task runs, so a row can spoil
    // either of them.
    std::function<void(testing::FileContentCache*, ContentContextImpl*)> arrange;
    Status status;
  };
  const Case cases[] = {
      {"a failing read",
       [](testing::FileContentCache* cache, ContentContextImpl*) {
         // A failed read comes back as another status than the cache gave, whereas the failed open
         // in the next row keeps its own.
         cache->FailReadsFrom(0, GENERIC_ERROR);
       },
       UNAVAILABLE_RESOURCE},
      {"a failing open",
       [](testing::FileContentCache* cache, ContentContextImpl*) {
         cache->FailOpensWith(TOO_MANY_OPEN_FILES);
       },
       TOO_MANY_OPEN_FILES},
      {"a closed context",
       [](testing::FileContentCache*, ContentContextImpl* context) { context->is_closed = true; },
       CANCELLED},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // A new harness for each row, so a failure injected into one cache cannot reach the next row.
    // The framework's own SetUp and TearDown pair with these calls at either end.
    TearDown();
    SetUp();
    auto context = OpenItem(100);
    harness_->cache().PutEntry(kCacheId, Pattern(100));
    row.arrange(&harness_->cache(), context.get());
    auto task = Read(context, 0, 10);
    SyncTaskResult result = RunTask(task.get());
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.data.size(), 0);
  }
}

// A download of 100..199 runs: a read of 0..99 may start at once, one of 50..149 only once the
// download has written through byte 149.
TEST_F(ReadContentTaskTest, AReadRunsBesideADownloadOnlyWhereItsBytesAreWritten) {
  auto context = OpenItem(1000);
  std::vector<Status> ignored;
  // The flow covers 100 bytes from offset 100 and is never run here: the rows write the context's
  // download fields by hand, so each moment of a download is exact.
  auto flow = std::make_unique<FetchContentFlowImpl>(
      context.get(), 1, 100, 100, false, &harness_->cache(), harness_->cloud_store(), 1,
      reporter_.get(), &delegate_, &harness_->metrics(),
      [&ignored](Status status) { ignored.push_back(status); }, nullptr, &harness_->clock());
  FetchContentTaskImpl fetch(SyncTaskName(kFetchContentTaskName), context, std::move(flow),
                             Environment());
  auto low = Read(context, 0, 100);
  auto middle = Read(context, 50, 100);
  auto other_read = Read(context, 500, 1);
  WriteContentTaskImpl write(SyncTaskName(kWriteContentTaskName), context, FLUSH, 0, DataBuffer(),
                             Environment());
  struct Case {
    const char* name;
    ContentContextImpl::DownloadState state;
    // The first byte not yet written. With 149, byte 149 is missing and the read of 50..149 must
    // wait; with 150 its last byte is there.
    int64_t written_to;
    const ReadContentTaskImpl* read;
    const SyncTask* other;
    bool together;
  };
  const Case cases[] = {
      {"queued download", ContentContextImpl::QUEUED, 0, low.get(), &fetch, false},
      {"idle download", ContentContextImpl::IDLE, 0, middle.get(), &fetch, true},
      {"below the download", ContentContextImpl::RUNNING, 100, low.get(), &fetch, true},
      {"into the unwritten part", ContentContextImpl::RUNNING, 149, middle.get(), &fetch, false},
      {"written through 149", ContentContextImpl::RUNNING, 150, middle.get(), &fetch, true},
      {"another read", ContentContextImpl::RUNNING, 100, middle.get(), other_read.get(), true},
      {"a write of the item", ContentContextImpl::IDLE, 0, low.get(), &write, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    context->pending_download_state = row.state;
    context->pending_download_offset = row.written_to;
    context->pending_download_end_offset = row.state == ContentContextImpl::RUNNING ? 200 : 0;
    EXPECT_EQ(row.read->CanRunConcurrentlyWith(*row.other, SyncTask::RUNNING), row.together);
  }
  // The tasks and the flow are destroyed after this, and find the context showing a queued
  // download with no range, not the state the last row left.
  context->pending_download_state = ContentContextImpl::QUEUED;
  context->pending_download_offset = 0;
  context->pending_download_end_offset = 0;
}

}  // namespace
}  // namespace brannic
