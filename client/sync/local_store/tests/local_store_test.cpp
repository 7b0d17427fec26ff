// The store facade over the real asynchronous store and a real SQLite file. Flows run in
// execution contexts on the engine thread, a real Thread on which every call is entered.
#include "client/sync/local_store/local_store.h"

#include <future>

#include <gtest/gtest.h>

#include "client/sync/local_store/tests/facade_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

TEST_F(FacadeTest, QueuedTransactionsStartInOrderEachAfterAPostedTask) {
  std::vector<std::string> events;
  std::vector<Handle> handles(3);
  std::promise<void> third;
  OnEngine([&] {
    for (int i = 0; i < 3; ++i) {
      facade_->BeginTransaction(nullptr, [&, i](Status status, Handle handle) {
        events.push_back("start " + std::to_string(i) + " " + std::to_string(status));
        handles[i] = std::move(handle);
        if (i == 2) third.set_value();
      });
    }
    EXPECT_EQ(facade_->pending_transaction_count(), 2u);
  });
  Flush();
  EXPECT_EQ(events, (std::vector<std::string>{"start 0 1"}));
  for (int i = 0; i < 2; ++i) {
    Flow([&, i](ExecutionContext* context) {
      Status status = i == 0 ? handles[i]->Commit(context) : handles[i]->Rollback(context);
      events.push_back("ended " + std::to_string(i) + " " + std::to_string(status));
      // The next one waits for a task on the engine, so it has not started inside Commit.
      EXPECT_EQ(events.back(), "ended " + std::to_string(i) + " 1");
    });
    Flush();
  }
  third.get_future().wait();
  EXPECT_EQ(events, (std::vector<std::string>{"start 0 1", "ended 0 1", "start 1 1", "ended 1 1",
                                              "start 2 1"}));
  Flow([&](ExecutionContext* context) { EXPECT_EQ(handles[2]->Commit(context), SUCCESS); });
  Flush();
  bool running = true;
  OnEngine([&] { running = facade_->transaction_running(); });
  EXPECT_FALSE(running);
}

TEST_F(FacadeTest, FailedBeginGivesNullDiscardsCachesAndLetsTheNextStart) {
  // A store transaction opened behind the facade's back makes its begin fail.
  std::promise<int64_t> outside;
  OnEngine([&] { async_->BeginTransaction([&](Status, int64_t id) { outside.set_value(id); }); });
  const int64_t outside_id = outside.get_future().get();
  std::vector<std::pair<Status, bool>> answers;
  Handle second;
  OnEngine([&] {
    facade_->KeepReleasedOperationQueue(OperationQueue::Create());
    facade_->SetFolderParentMapForCache(std::make_shared<FolderParentMap>());
    facade_->BeginTransaction(nullptr, [&](Status status, Handle handle) {
      answers.emplace_back(status, handle != nullptr);
      EXPECT_FALSE(facade_->has_released_operation_queue());
      EXPECT_FALSE(facade_->has_folder_parent_map());
      // Let the queued request find the store free.
      async_->RollbackTransaction(outside_id, [](Status) {});
    });
    facade_->BeginTransaction(nullptr, [&](Status status, Handle handle) {
      answers.emplace_back(status, handle != nullptr);
      second = std::move(handle);
    });
  });
  Flush();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].first, SUCCESS);
  EXPECT_FALSE(answers[0].second);
  EXPECT_EQ(answers[1], std::make_pair(SUCCESS, true));
  Flow([&](ExecutionContext* context) { EXPECT_EQ(second->Rollback(context), SUCCESS); });
  Flush();
}

TEST_F(FacadeTest, CommitDeliversCollectedChangesBeforeReturningRollbackNone) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    std::vector<std::string> events;
    NotificationHelper helper([&](const fenwel::ds::ListChangesResponse& response) {
      events.push_back("delivered " + std::to_string(response.item_change_size()));
    });
    Handle handle;
    OnEngine([&] {
      facade_->BeginTransaction(&helper, [&](Status, Handle h) { handle = std::move(h); });
    });
    Flush();
    ASSERT_TRUE(handle);
    ItemChangeList changes;
    for (int64_t stable_id : {1, 2}) {
      changes.push_back(std::make_unique<fenwel::ds::ItemChange>());
      changes.back()->set_item_id("a" + std::to_string(stable_id));
      changes.back()->set_stable_id(stable_id);
    }
    AppendItemsFlaggingMembers(&helper, std::move(changes));
    Flow([&](ExecutionContext* context) {
      Status status = commit ? handle->Commit(context) : handle->Rollback(context);
      events.push_back("returned " + std::to_string(status));
    });
    Flush();
    if (commit) {
      EXPECT_EQ(events, (std::vector<std::string>{"delivered 2", "returned 1"}));
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"returned 1"}));
    }
  }
}

TEST_F(FacadeTest, CommitInACancelledContextIsInterruptedAndLeavesTheStore) {
  Handle handle;
  OnEngine([&] {
    facade_->BeginTransaction(nullptr, [&](Status, Handle h) { handle = std::move(h); });
  });
  Flush();
  ASSERT_TRUE(handle);
  Status status = UNKNOWN_STATUS;
  ExecutionContextToken never;
  Flow([&](ExecutionContext* context) {
    context->Yield(&never);  // returns only when the pool cancels the context
    status = handle->Commit(context);
  });
  OnEngine([&] {
    pool_.reset();
    pool_ = std::make_unique<ExecutionContextPool>();
  });
  EXPECT_EQ(status, INTERRUPTED);
  bool running = false;
  OnEngine([&] { running = facade_->transaction_running(); });
  EXPECT_TRUE(running);
  // The store transaction is still open: a second begin in the store is refused.
  std::promise<Status> again;
  OnEngine([&] { async_->BeginTransaction([&](Status s, int64_t) { again.set_value(s); }); });
  EXPECT_EQ(again.get_future().get(), kStoreStateError);
  Flow([&](ExecutionContext* context) { EXPECT_EQ(handle->Rollback(context), SUCCESS); });
  Flush();
}

TEST_F(FacadeTest, UnendedHandleIsRolledBackReportedAndTheQueueGoesOn) {
  testing::ScopedLogCapture log(ERROR);
  bool second_started = false;
  Handle second;
  OnEngine([&] {
    facade_->BeginTransaction(nullptr, [](Status, Handle) {});  // dropped un-ended
    facade_->BeginTransaction(nullptr, [&](Status status, Handle h) {
      second_started = status == SUCCESS;
      second = std::move(h);
    });
  });
  Flush();
  EXPECT_TRUE(second_started);
  EXPECT_EQ(metrics_.reports, (std::vector<std::string>{"~Transaction"}));
  EXPECT_TRUE(log.sink().Contains("destroyed without Commit or Rollback"));
  Flow([&](ExecutionContext* context) { EXPECT_EQ(second->Commit(context), SUCCESS); });
  Flush();
  // During shutdown an un-ended handle is dropped without a word.
  OnEngine([&] {
    facade_->BeginTransaction(nullptr, [&](Status, Handle h) { second = std::move(h); });
  });
  Flush();
  OnEngine([&] {
    facade_->SetShuttingDown();
    second.reset();
  });
  EXPECT_EQ(metrics_.reports.size(), 1u);
}

TEST_F(FacadeTest, InitializeAgainReplacesOptionsAndAttachesAgain) {
  options::InitializeOptions other = options_;
  other.set_maintain_local_titles(true);
  OnEngine([&] { facade_->Initialize(other, nullptr); });
  EXPECT_EQ(metrics_.attached, 2);
  EXPECT_TRUE(facade_->options().maintain_local_titles());
}

}  // namespace
}  // namespace brannic
