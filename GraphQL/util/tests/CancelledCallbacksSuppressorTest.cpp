/*
 * Checks the suppressor and the batch splitting on one thread, with a fake inner service that
 * records its calls and a manual executor that runs callbacks only when told to. Tests start a
 * query, make the fake answer or fail by call index, run the executor, and then read the event
 * log. Because the fake keeps answering after a cancel, silence in the log can be credited to the
 * suppressor.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "GraphQL/tests/ServiceFakes.h"
#include "GraphQL/util/BatchUtil.h"
#include "GraphQL/util/CancelledCallbacksSuppressor.h"

namespace {

using namespace graphqltest;
using velkor::graphql::BatchUtil;
using velkor::graphql::CancelledCallbacksSuppressor;

class SuppressorTest : public ::testing::Test {
 protected:
  std::shared_ptr<Tree> tree(const std::string& id) {
    auto record = graph_.user(id, "Ann");
    return std::make_shared<Tree>(record, sourceOf({record}), shapeOf({scalar("name")}));
  }

  Graph graph_;
  std::shared_ptr<FakeService> inner_ = std::make_shared<FakeService>();
  CancelledCallbacksSuppressor suppressor_{inner_};
  // Callbacks wait here until runUntilIdle, which lets a test look at the log before and after
  // delivery.
  std::shared_ptr<ManualSerialExecutor> executor_ = std::make_shared<ManualSerialExecutor>();
};

TEST_F(SuppressorTest, BatchOfThreeRunsThreeQueriesUnderOneToken) {
  std::vector<std::shared_ptr<EventLog>> logs;
  std::vector<GraphQLService::BatchEntry> batch;
  for (int i = 0; i < 3; ++i) {
    logs.push_back(std::make_shared<EventLog>());
    // Each query has its own log, so an answer delivered to the wrong query would show.
    batch.emplace_back(queryOf("Q" + std::to_string(i)), recordInto(logs.back()), executor_);
  }
  auto token = suppressor_.handleQueries(std::move(batch));

  // Three single queries below, in batch order, none of them as a batch.
  ASSERT_EQ(inner_->callCount(), 3u);
  EXPECT_TRUE(inner_->batches.empty());
  for (size_t i = 0; i < 3; ++i) {
    // The ids Q0, Q1 and Q2 at calls 0, 1 and 2 prove the batch order.
    EXPECT_EQ(inner_->call(i)->query->queryId().toString(), "Q" + std::to_string(i));
    EXPECT_EQ(inner_->call(i)->executor, executor_);
  }

  // Each query answers on its own until the token is cancelled.
  inner_->answer(1, tree("1"), summaryOf(1, true));
  executor_->runUntilIdle();
  EXPECT_EQ(logs[0]->size(), 0u);
  EXPECT_EQ(logs[1]->size(), 1u);

  token->cancel();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(*inner_->call(i)->cancels, 1) << i;
  for (size_t i = 0; i < 3; ++i) {
    inner_->answer(i, tree("2"), summaryOf(1, true));
    inner_->fail(i, FerlanError{1, "net", 7, "down"});
  }
  // Three queries with one answer and one error each make six tasks. They did run, so the
  // unchanged logs below are due to the flag and not to callbacks that were never queued.
  EXPECT_EQ(executor_->runUntilIdle(), 6u);
  EXPECT_EQ(logs[0]->size(), 0u);
  EXPECT_EQ(logs[1]->size(), 1u);
  EXPECT_EQ(logs[2]->size(), 0u);
}

TEST_F(SuppressorTest, EmptyBatchCallsNothing) {
  auto token = suppressor_.handleQueries({});
  // The caller gets a token even for an empty batch and can cancel it without a null check.
  ASSERT_NE(token, nullptr);
  token->cancel();
  EXPECT_EQ(inner_->callCount(), 0u);
  EXPECT_TRUE(inner_->batches.empty());
}

TEST_F(SuppressorTest, SecondCancelReachesTheInnerTokenAgainAndStaysSilent) {
  auto log = std::make_shared<EventLog>();
  auto token = suppressor_.handleQuery(queryOf("Q"), recordInto(log), executor_);
  inner_->answer(0, tree("1"), summaryOf(1, false));
  executor_->runUntilIdle();
  ASSERT_EQ(log->size(), 1u);

  token->cancel();
  token->cancel();
  // The token does not remember that it was cancelled; it passes every cancel on, hence two.
  EXPECT_EQ(*inner_->call(0)->cancels, 2);
  inner_->fail(0, FerlanError{1, "net", 7, "down"});
  inner_->answer(0, tree("1"), summaryOf(1, true));
  executor_->runUntilIdle();
  EXPECT_EQ(log->size(), 1u);
}

TEST_F(SuppressorTest, ForwardsDataAndErrorsUnchangedBeforeCancel) {
  auto log = std::make_shared<EventLog>();
  auto token = suppressor_.handleQuery(queryOf("Q"), recordInto(log), executor_);
  auto answer = tree("1");
  inner_->answer(0, answer, summaryOf(2, true));
  inner_->fail(0, FerlanError{3, "dom", 9, "detail"});
  // Nothing inline: callbacks run on the executor only.
  EXPECT_EQ(log->size(), 0u);
  executor_->runUntilIdle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 2u);
  // Compares pointers: the very tree that went in comes out, not an equal copy.
  EXPECT_EQ(events[0].tree, answer);
  EXPECT_EQ(events[0].source()->source, 2);
  EXPECT_TRUE(events[0].source()->fresh);
  EXPECT_TRUE(events[1].isError);
  EXPECT_EQ(events[1].error.domain, "dom");
  EXPECT_EQ(events[1].error.detail, "detail");
  EXPECT_EQ(events[1].error.code, 9);
}

TEST_F(SuppressorTest, UnbatchStopsAtTheFirstRefusedQuery) {
  // Calls count from zero, so the first query is accepted, the second throws and the third is not
  // tried.
  inner_->throwOnCall = 1;
  std::vector<GraphQLService::BatchEntry> batch;
  auto log = std::make_shared<EventLog>();
  for (int i = 0; i < 3; ++i) batch.emplace_back(queryOf("Q"), recordInto(log), executor_);
  // Runs directly on the fake, without the suppressor, to test the splitting alone.
  EXPECT_THROW(BatchUtil::unbatchHere(std::move(batch), inner_.get()), std::runtime_error);
  ASSERT_EQ(inner_->callCount(), 1u);
  // The token gathered so far is dropped, not cancelled.
  EXPECT_EQ(*inner_->call(0)->cancels, 0);
}

}  // namespace
