// The fetch content task in the real task manager over the real cloud store and the fake cloud:
// buffered writes go to the cache before any download, requests merge into a running download,
// fetches of different entries run side by side, and the caller always hears in a later task.
#include "client/sync/fetch_content_task.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/operation_util.h"
#include "client/sync/read_content_task.h"
#include "client/sync/task_conflict_table.h"
#include "client/sync/task_manager.h"
#include "client/sync/tests/content_test_support.h"

namespace brannic {
namespace {

using testing::Pattern;

constexpr int64_t kCacheId = 5;

class FetchContentTaskTest : public testing::ContentTaskTest {
 public:
  std::unique_ptr<FetchContentTaskImpl> Task(const std::shared_ptr<ContentContextImpl>& context,
                                             int32_t mode, int64_t offset, int64_t length,
                                             std::vector<Status>* answers) {
    auto flow = std::make_unique<FetchContentFlowImpl>(
        context.get(), mode, offset, length, false, &harness_->cache(), harness_->cloud_store(),
        harness_->store().store()->NextRequestNumber(), reporter_.get(), &delegate_,
        &harness_->metrics(), [answers](Status status) { answers->push_back(status); },
        harness_->store().runner(), &harness_->clock());
    return std::make_unique<FetchContentTaskImpl>(SyncTaskName(kFetchContentTaskName), context,
                                                  std::move(flow), Environment());
  }
  Status Write(const std::shared_ptr<ContentContextImpl>& context, const std::string& bytes) {
    WriteContentTaskImpl task(SyncTaskName(kWriteContentTaskName), context, WRITE, 0,
                              DataBuffer(bytes.data(), static_cast<int64_t>(bytes.size())),
                              Environment());
    return RunTask(&task).status;
  }
  int Downloads() {
    int count = 0;
    for (const Json::Value& request : cloud_->Log(true)) {
      count += request["query"].toStyledString().find("media") != std::string::npos;
    }
    return count;
  }
  std::shared_ptr<ContentContextImpl> Bare(int64_t cache_id) {
    return std::make_shared<ContentContextImpl>(OPEN_FOR_READ, cache_id, "f", cache_id, "r", 10,
                                                true, false, true, false, "", false, "", nullptr);
  }
};

TEST_F(FetchContentTaskTest, BufferedWritesReachTheCacheBeforeTheDownload) {
  auto context = OpenItem(1000);
  ASSERT_EQ(Write(context, "0123456789"), SUCCESS);
  std::vector<Status> answers;
  auto task = Task(context, 1, 0, 1000, &answers);
  EXPECT_EQ(RunTask(task.get()).status, SUCCESS);
  EXPECT_EQ(answers, std::vector<Status>{SUCCESS});
  EXPECT_TRUE(context->write_buffer.empty());
  // Local bytes win over the cloud's.
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId), "0123456789" + Pattern(990, 10));
}

// The flush's failure is the task's, and the flow's requests hear it too: nobody is left waiting
// on a download state that no flow will end.
TEST_F(FetchContentTaskTest, AFailedFlushEndsTheTaskAndAnswersItsRequests) {
  auto context = OpenItem(1000);
  ASSERT_EQ(Write(context, "0123456789"), SUCCESS);
  harness_->cache().FailWritesFrom(0, GENERIC_ERROR);
  std::vector<Status> answers;
  auto task = Task(context, 1, 0, 1000, &answers);
  EXPECT_EQ(RunTask(task.get()).status, GENERIC_ERROR);
  EXPECT_EQ(answers, std::vector<Status>{GENERIC_ERROR});
  EXPECT_EQ(context->pending_download_state, ContentContextImpl::IDLE);
  EXPECT_EQ(context->pending_fetch_content_task_instances, 0);
}

TEST_F(FetchContentTaskTest, TheCompletionIsAlwaysPosted) {
  auto context = OpenItem(10);
  context->has_local_content = true;  // nothing to fetch: the run never waits
  std::vector<Status> answers;
  auto task = Task(context, 1, 0, 10, &answers);
  int calls = 0;
  task->Run([&](SyncTaskResult result) {
    EXPECT_EQ(result.status, SUCCESS);
    ++calls;
  });
  EXPECT_EQ(calls, 0);
  harness_->store().runner()->RunNext();
  EXPECT_EQ(calls, 1);
}

// Content only this device holds whose entry the cache lost, whole or past its start, is no
// shorter file: its fetch fails clearly, as does a read of the part no longer held.
TEST_F(FetchContentTaskTest, LocalContentTheCacheNoLongerHoldsFailsItsFetch) {
  for (const bool part_held : {false, true}) {
    SCOPED_TRACE(part_held ? "its start held" : "no entry");
    TearDown();
    SetUp();
    auto context = OpenItem(1000);
    context->has_local_content = true;
    context->local_content_size = 1000;
    if (part_held) harness_->cache().PutEntry(kCacheId, Pattern(100));
    std::vector<Status> answers;
    auto task = Task(context, 1, 0, 1000, &answers);
    EXPECT_EQ(RunTask(task.get()).status, kContentUnavailable);
    EXPECT_EQ(answers, std::vector<Status>{kContentUnavailable});
  }
}

TEST_F(FetchContentTaskTest, ARequestMergesIntoTheRunningDownloadOfItsItem) {
  auto context = OpenItem(200000);
  Json::Value held(Json::arrayValue);
  held[0]["status"] = 206;
  held[0]["hold"] = true;
  held[0]["body_base64"] = testing::Base64Encode(Pattern(100000));
  held[0]["headers"]["Content-Type"] = "application/octet-stream";
  held[0]["headers"]["Content-Range"] = "bytes 0-99999/200000";
  cloud_->Script("/fenwel/apiv2/files/f1", held, "GET");
  TaskManagerImpl manager(MakeEngineTaskConflictTable(), harness_->store().runner().get(), nullptr,
                          &harness_->metrics(), &harness_->clock());
  std::vector<Status> first, second;
  std::vector<Status> done;
  manager.AddTask(TaskManager::APPEND, Task(context, 1, 0, 100000, &first),
                  [&](SyncTaskResult result) { done.push_back(result.status); });
  harness_->RunUntil(
      [&] { return context->pending_download_state == ContentContextImpl::RUNNING; });
  manager.AddTask(TaskManager::APPEND, Task(context, 1, 50000, 10, &second),
                  [&](SyncTaskResult result) { done.push_back(result.status); });
  EXPECT_EQ(manager.size(), 1u);
  cloud_->Release();
  harness_->RunUntil([&] { return done.size() == 2; });
  EXPECT_EQ(first, std::vector<Status>{SUCCESS});
  EXPECT_EQ(second, std::vector<Status>{SUCCESS});
  // The absorbed task hears CANCELLED from the manager; its request was served all the same.
  EXPECT_EQ(done, (std::vector<Status>{SUCCESS, CANCELLED}));
  EXPECT_EQ(harness_->cache().EntryBytes(kCacheId).substr(0, 100000), Pattern(100000));
  EXPECT_EQ(Downloads(), 1);
}

TEST_F(FetchContentTaskTest, FetchesOfDifferentEntriesRunSideBySide) {
  auto five = Bare(5);
  auto six = Bare(6);
  std::vector<Status> ignored;
  auto fetch_five = Task(five, 1, 0, 10, &ignored);
  auto other_five = Task(five, 1, 0, 10, &ignored);
  auto fetch_six = Task(six, 1, 0, 10, &ignored);
  ReadContentTaskImpl read_six(SyncTaskName(kReadContentTaskName),
                               SyncTaskName(kFetchContentTaskName), six, 0, 1, Environment());
  WriteContentTaskImpl write_five(SyncTaskName(kWriteContentTaskName), five, FLUSH, 0, DataBuffer(),
                                  Environment());
  struct Case {
    const SyncTask* other;
    bool together;
  };
  for (const Case& row : {Case{fetch_six.get(), true}, Case{&read_six, true},
                          Case{other_five.get(), false}, Case{&write_five, false}}) {
    EXPECT_EQ(fetch_five->CanRunConcurrentlyWith(*row.other, SyncTask::RUNNING), row.together)
        << row.other->name().name();
  }
}

}  // namespace
}  // namespace brannic
