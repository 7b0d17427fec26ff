// The store facade over the real asynchronous store and a real SQLite file. Flows run in
// execution contexts on the engine thread, a real Thread on which every call is entered.
#include "client/sync/local_store/local_store.h"

#include <future>

#include <gtest/gtest.h>

#include "client/sync/local_store/tests/facade_fixture.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/store_write_faults.h"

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

// The store file fails the chosen write transaction (its writes reach the file at the commit).
class FacadeTellingTest : public FacadeTest {
 protected:
  void SetUp() override {
    faults_ = testing::InstallStoreWriteFaults();
    FacadeTest::SetUp();
  }
  std::shared_ptr<testing::StoreWriteFaults> faults_;
};

// What the user is told of a transaction's writes comes at its commit, before its observers hear
// of the changed items, and never for writes that did not land: a rollback, a commit the disk
// fails and a shutdown (whose listeners may be gone) drop it, and the next transaction's commit
// does not bring it back.
TEST_F(FacadeTellingTest, TellingsWaitForTheirTransactionsCommit) {
  enum End { kCommit, kRollback, kFailedCommit, kShutdown };
  const struct {
    const char* name;
    End end;
    std::vector<std::string> heard;
  } cases[] = {{"committed", kCommit, {"told", "observers"}},
               {"rolled back", kRollback, {}},
               {"commit failed", kFailedCommit, {}},
               {"shut down before the commit", kShutdown, {"observers"}}};
  int64_t next_id = 1;
  std::vector<std::string> events;
  // One write, one changed item and one telling in a transaction; its commit's status.
  auto run = [&](End end) {
    NotificationHelper helper(
        [&](const fenwel::ds::ListChangesResponse&) { events.push_back("observers"); });
    faults_->FailTransaction(options_.database_path(), end == kFailedCommit ? 1 : 0);
    Handle handle;
    OnEngine([&] {
      facade_->BeginTransaction(&helper, [&](Status, Handle h) { handle = std::move(h); });
    });
    Flush();
    EXPECT_TRUE(handle);
    if (!handle) return UNKNOWN_STATUS;
    std::vector<OperationQueueMutation> mutations(1);
    mutations[0].operation = std::make_unique<Operation>();
    mutations[0].operation->set_id(next_id++);
    OnEngine([&] {
      facade_->ApplyOperationQueueMutations(std::move(mutations), [](Status) {});
      ItemChangeList changes;
      changes.push_back(std::make_unique<fenwel::ds::ItemChange>());
      changes.back()->set_item_id("a1");
      changes.back()->set_stable_id(1);
      AppendItemsFlaggingMembers(&helper, std::move(changes));
      facade_->TellOnceCommitted({[&] { events.push_back("told"); }});
    });
    Flush();
    EXPECT_EQ(events, std::vector<std::string>{}) << "told before the commit";
    if (end == kShutdown) OnEngine([&] { facade_->SetShuttingDown(); });
    Status status = UNKNOWN_STATUS;
    Flow([&](ExecutionContext* context) {
      status = end == kRollback ? handle->Rollback(context) : handle->Commit(context);
    });
    Flush();
    return status;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    const Status ended = run(c.end);
    EXPECT_EQ(ended == SUCCESS, c.end != kFailedCommit);
    EXPECT_EQ(events, c.heard);
    if (c.end == kShutdown) break;
    // The next transaction tells its own, once.
    events.clear();
    EXPECT_EQ(run(kCommit), SUCCESS);
    EXPECT_EQ(events, (std::vector<std::string>{"told", "observers"}));
  }
  faults_->FailTransaction(options_.database_path(), 0);
}

// Outside a transaction a write is committed as it lands: the telling comes at once.
TEST_F(FacadeTest, ATellingOutsideATransactionComesAtOnce) {
  int told = 0;
  OnEngine([&] { facade_->TellOnceCommitted({[&] { ++told; }, [&] { ++told; }}); });
  EXPECT_EQ(told, 2);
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
