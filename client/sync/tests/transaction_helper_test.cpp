// The transaction helper over the real store: what begin, body and commit results do to the
// transaction, the stored row and the two callback lists.
#include "client/sync/transaction_helper.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sync/synchronous_store_calls.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

using testing::StoreAnswers;
using testing::SyncStoreHarness;

// Each test runs once per StoreAnswers value, and the harness is built from that parameter, so an
// expectation here has to hold whichever way the store delivers its answers.
class TransactionHelperTest : public ::testing::TestWithParam<StoreAnswers> {
 protected:
  // Runs `body` as a flow and pumps answers until it has ended.
  void RunFlow(std::function<void(ExecutionContext*)> body) {
    // The flow writes to locals captured by reference, here and in the callers' lambdas, so it has
    // to end before this function returns. The flag is set only after the body has returned, and
    // the pump waits on it.
    bool ended = false;
    harness_.Start([&](ExecutionContext* context) {
      body(context);
      ended = true;
    });
    harness_.RunUntil([&] { return ended; });
  }
  bool Stored(int64_t stable_id) {
    // Starts as a status other than SUCCESS, so a lookup that assigned nothing counts as not
    // stored.
    Status status = INTERRUPTED;
    RunFlow([&](ExecutionContext* context) {
      OwnedItem item;
      status = GetItemByStableIdAndWait(harness_.store(), context, &item, stable_id);
    });
    return status == SUCCESS;
  }

  SyncStoreHarness harness_{GetParam()};
};

// One row of the table: begin and commit are set on the harness as injected results, body is what
// the work itself returns, and the remaining fields are what must be seen afterwards.
struct Case {
  const char* name;
  Status begin;
  Status body;
  Status commit;
  Status result;
  // Callbacks expected when the helper holds nothing after the run. For the row that stays held
  // this list is not compared; the test checks the rollback list directly.
  std::vector<std::string> ran;
  bool body_ran;
  bool held_after;
  bool stored;
};

TEST_P(TransactionHelperTest, BeginBodyAndCommitResultsDecideWhatHappens) {
  ASSERT_EQ(harness_.init_status(), SUCCESS);
  const Case cases[] = {
      {"commit", SUCCESS, SUCCESS, SUCCESS, SUCCESS, {"commit 1", "commit 2"}, true, false, true},
      {"begin fails", DATABASE_ERROR, SUCCESS, SUCCESS, DATABASE_ERROR, {}, false, false, false},
      {"body fails",
       SUCCESS,
       PERMISSION_DENIED,
       SUCCESS,
       PERMISSION_DENIED,
       {"rollback 1", "rollback 2"},
       true,
       false,
       false},
      {"commit fails",
       SUCCESS,
       SUCCESS,
       DATABASE_IO_ERROR,
       DATABASE_IO_ERROR,
       {"rollback 1", "rollback 2"},
       true,
       false,
       false},
      {"body interrupted", SUCCESS, INTERRUPTED, SUCCESS, INTERRUPTED, {}, true, true, false},
  };
  // Raised before each case, giving ids 101 to 105, so a row committed by one case cannot make a
  // later case look stored.
  int64_t stable_id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++stable_id;
    harness_.sqlite()->fail_begin = c.begin;
    harness_.sqlite()->fail_commit = c.commit;
    std::vector<std::string> ran;
    bool body_ran = false;
    bool held_after = true;
    Status result = INTERRUPTED;
    RunFlow([&](ExecutionContext* context) {
      TransactionHelper helper(harness_.store());
      result = helper.RunInTransaction(nullptr, context, [&](ExecutionContext* inner) {
        body_ran = true;
        // Callbacks are added on both sides of the store write, two of each kind, so the
        // comparison checks their order as well as which list ran.
        helper.AddCommitCallback([&] { ran.push_back("commit 1"); });
        helper.AddRollbackCallback([&] { ran.push_back("rollback 1"); });
        OwnedItem persisted;
        Status status =
            PersistItemAndWait(harness_.store(), inner, &persisted,
                               testing::MakeLocalItem(stable_id), PersistItemsOptions(), false);
        // The write must succeed whenever the body runs, so whether the row survives depends on
        // how the transaction ends and not on the write.
        EXPECT_EQ(status, SUCCESS);
        helper.AddCommitCallback([&] { ran.push_back("commit 2"); });
        helper.AddRollbackCallback([&] { ran.push_back("rollback 2"); });
        return c.body;
      });
      held_after = helper.HasTransaction();
      // True only for the interrupted body. EndTransaction returned early there, so a second call
      // with a real failure status rolls back, runs the rollback list and returns that same
      // status.
      if (held_after) {
        // The interrupted work keeps both lists: ending it now runs them.
        harness_.sqlite()->fail_commit = SUCCESS;
        EXPECT_EQ(helper.EndTransaction(PERMISSION_DENIED, context), PERMISSION_DENIED);
        EXPECT_FALSE(helper.HasTransaction());
      }
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(body_ran, c.body_ran);
    EXPECT_EQ(held_after, c.held_after);
    if (c.held_after) {
      EXPECT_EQ(ran, (std::vector<std::string>{"rollback 1", "rollback 2"}));
    } else {
      EXPECT_EQ(ran, c.ran);
    }
    // The injected results stay set on the harness after the flow, so they are cleared before
    // Stored starts another flow on the same store.
    harness_.sqlite()->fail_begin = SUCCESS;
    harness_.sqlite()->fail_commit = SUCCESS;
    EXPECT_EQ(Stored(stable_id), c.stored);
  }
}

TEST_P(TransactionHelperTest, WithoutTransactionEndReturnsTheStatusAndCallbacksWaitForTheNext) {
  std::vector<std::string> ran;
  RunFlow([&](ExecutionContext* context) {
    TransactionHelper helper(harness_.store());
    helper.AddCommitCallback([&] { ran.push_back("commit"); });
    // With no transaction held, EndTransaction hands back its argument before touching either
    // list. The callback added above therefore survives both calls and runs once, at the commit of
    // the transaction opened below.
    EXPECT_EQ(helper.EndTransaction(SUCCESS, context), SUCCESS);
    EXPECT_EQ(helper.EndTransaction(GENERIC_ERROR, context), GENERIC_ERROR);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(helper.BeginTransaction(nullptr, context), SUCCESS);
    EXPECT_EQ(helper.EndTransaction(SUCCESS, context), SUCCESS);
  });
  EXPECT_EQ(ran, std::vector<std::string>{"commit"});
}

TEST_P(TransactionHelperTest, BeginOnACancelledContextNeverReachesTheStore) {
  Status status = SUCCESS;
  bool ended = false;
  // The helper lives outside the flow so that its state can still be checked after the cancelled
  // flow has ended.
  auto helper = std::make_unique<TransactionHelper>(harness_.store());
  harness_.Start([&](ExecutionContext* context) {
    ExecutionContextToken never_answered;
    // Nothing completes this token, so the flow stays parked here until CancelAll resumes it, and
    // BeginTransaction then runs on a context that is already cancelled.
    context->Yield(&never_answered);
    status = helper->BeginTransaction(nullptr, context);
    ended = true;
  });
  // Sampled while the flow is parked, so any later increase could only come from the begin after
  // cancellation.
  const int begins = harness_.sqlite()->begins;
  harness_.CancelAll();
  EXPECT_TRUE(ended);
  EXPECT_EQ(status, INTERRUPTED);
  EXPECT_EQ(harness_.sqlite()->begins, begins);
  EXPECT_FALSE(helper->HasTransaction());
}

TEST_P(TransactionHelperTest, CommittedChangesReachTheCollectorAfterTheCommit) {
  std::vector<std::string> delivered;
  bool committed = false;
  NotificationHelper collector([&](const fenwel::ds::ListChangesResponse& response) {
    // The flag turns true only after RunInTransaction has returned and the list was checked, so
    // this requires delivery to happen within that call and not at some later time.
    EXPECT_FALSE(committed) << "delivered before Commit returned";
    for (const auto& change : response.item_change()) delivered.push_back(change.item_id());
  });
  RunFlow([&](ExecutionContext* context) {
    TransactionHelper helper(harness_.store());
    Status status = helper.RunInTransaction(&collector, context, [&](ExecutionContext* inner) {
      ItemChangeList changes;
      auto change = std::make_unique<fenwel::ds::ItemChange>();
      change->set_item_id("local-5");
      change->set_stable_id(5);
      changes.push_back(std::move(change));
      AppendItemsFlaggingMembers(&collector, std::move(changes));
      OwnedItem persisted;
      return PersistItemAndWait(harness_.store(), inner, &persisted, testing::MakeLocalItem(5),
                                PersistItemsOptions(), false);
    });
    EXPECT_EQ(status, SUCCESS);
    EXPECT_EQ(delivered, std::vector<std::string>{"local-5"});
    committed = true;
  });
}

INSTANTIATE_TEST_SUITE_P(Stores, TransactionHelperTest,
                         ::testing::Values(StoreAnswers::kInsideCall,
                                           StoreAnswers::kFromStoreThread),
                         [](const auto& info) { return testing::StoreAnswersName(info.param); });

}  // namespace
}  // namespace brannic
