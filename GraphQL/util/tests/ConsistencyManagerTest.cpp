/*
 * Drives the manager with a fake service below and a working store and consistency beside it. Most
 * tests follow one pattern: start a query, let the fake answer with a chosen source and freshness,
 * settle the stack so that queued work runs, then compare the log and the store. The stored user
 * has an age while answers carry only a name, so the age tells which version was delivered. The
 * large table test covers the combinations; the others cover cancelling, failing lookups, errors
 * and batches.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "GraphQL/tests/ServiceFakes.h"
#include "GraphQL/util/ConsistencyManager.h"

namespace {

using namespace graphqltest;
using velkor::graphql::ConsistencyManager;
using velkor::graphql::GraphQLConsistencyHintParams;

// Stands for an answer whose summary has no source record; summaryFor turns it into an empty
// summary and does not pass it on as a source.
constexpr int kNoSource = -1;

// A record of any kind that rides on a summary.
struct OtherRecord : velkor::ferlan::LayeredObject {};

class ConsistencyManagerTest : public ::testing::Test {
 protected:
  ConsistencyManagerTest() {
    // The stored version knows the age; answers only carry names.
    auto stored = graph_.user("1", "Stored", 40);
    stack_.store->publish({sourceOf({stored})}, PublishOptions{"server", false, false});
    // Lets the publish finish, so that each test starts with "Stored" and 40 in place.
    stack_.settle();
  }

  // Uses the same type and id as the stored user, so publishing this tree changes that user and
  // looking it up finds it. No age is set, and reading it gives 0.
  std::shared_ptr<Tree> answer(const std::string& name) {
    auto record = graph_.node("User", "1");
    Graph::setString(*record, "name", name);
    return std::make_shared<Tree>(record, sourceOf({record}), shape_);
  }
  // Reads the name through a lookup; the "?" in the probe tree is just a placeholder. The lambda
  // writes to a local by reference, so the stack must be settled before returning.
  std::string storedName() {
    std::string name;
    stack_.consistency->lookup(answer("?")).then([&](std::shared_ptr<Tree> tree) {
      name = Graph::stringOf(tree->record(), "name");
    });
    stack_.settle();
    return name;
  }
  GraphQLService::Summary summaryFor(int source, bool fresh) {
    if (source == kNoSource) return GraphQLService::Summary();
    return summaryOf(source, fresh);
  }

  Graph graph_;
  // The age is outside the shape: only the stored version's record has it.
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name")});
  StoreStack stack_;
  std::shared_ptr<FakeService> inner_ = std::make_shared<FakeService>();
};

// Where the caller's callbacks are after the first answer: moved into a subscription, destroyed,
// or still with the manager.
enum class After { kSubscribed, kReleased, kKept };

// Four sources times ten settings make 40 cases: two without a hint, as only a varies, and four
// for each of the two hints.
TEST_F(ConsistencyManagerTest, OutcomeBySourceStoredVersionFreshnessAndTermination) {
  // hint: 0 none, 1 with d false, 2 with d true; t only with a hint.
  for (int source : {1, 0, 2, kNoSource}) {
    for (int hint : {0, 1, 2}) {
      for (bool a : {false, true}) {
        for (bool t : {false, true}) {
          // The termination flag is part of the hint, so without a hint it cannot be set.
          if (hint == 0 && t) continue;
          const bool d = hint == 2;
          SCOPED_TRACE("source " + std::to_string(source) + " hint " + std::to_string(hint) +
                       " a " + std::to_string(a) + " t " + std::to_string(t));
          ConsistencyManagerTest::TearDown();
          StoreStack stack;
          // Each case needs a store untouched by the earlier ones. The new parts are swapped into
          // the fixture's member because storedName works on that; the old ones are destroyed at
          // the end of the pass.
          std::swap(stack_.store, stack.store);
          std::swap(stack_.consistency, stack.consistency);
          std::swap(stack_.storeExecutor, stack.storeExecutor);
          std::swap(stack_.queryExecutor, stack.queryExecutor);
          stack_.store->publish({sourceOf({graph_.user("1", "Stored", 40)})},
                                PublishOptions{"server", false, false});
          stack_.settle();
          auto inner = std::make_shared<FakeService>();
          ConsistencyManager manager(inner, stack_.consistency);

          auto query = queryOf("Q");
          if (hint != 0) {
            // The first argument ends the query after a fresh answer, the second asks for the
            // stored version.
            query->layeredInformation().set(GraphQLConsistencyHintParams::kName,
                                            std::make_shared<GraphQLConsistencyHintParams>(t, d));
          }
          auto log = std::make_shared<EventLog>();
          auto token = manager.handleQuery(query, recordInto(log), stack_.queryExecutor);
          ASSERT_EQ(inner->callCount(), 1u);
          inner->answer(0, answer("Answer"), summaryFor(source, a));
          stack_.settle();

          const bool published = source == 1;
          // Source 0 is always looked up and source 1 only when d is set; source 2 and a missing
          // source are delivered as they came.
          const bool storedVersion = source == 0 || (source == 1 && d);
          // With a true, no hint gives kSubscribed and a hint with t gives kReleased. With a false
          // the callbacks are kept whatever the hint says.
          After after = a && !(hint != 0 && t) ? After::kSubscribed
                        : a                    ? After::kReleased
                                               : After::kKept;
          // Without a source record the value of a does not reach the manager, so nothing can
          // count as fresh.
          if (source == kNoSource) after = After::kKept;

          auto events = log->events();
          if (after == After::kSubscribed) {
            // More than one event is possible already: with source 2 "Answer" is delivered while
            // the store still holds "Stored".
            ASSERT_GE(events.size(), 1u);
          } else {
            ASSERT_EQ(events.size(), 1u);
          }
          EXPECT_EQ(storedName(), published ? "Answer" : "Stored");
          // For source 1 with d set, the published name is merged into the stored user, so the
          // delivered record still has the age 40.
          EXPECT_EQ(Graph::intOf(events[0].tree->record(), "age"), storedVersion ? 40 : 0);
          if (source == kNoSource) {
            EXPECT_EQ(events[0].source(), nullptr);
          } else {
            ASSERT_NE(events[0].source(), nullptr);
            EXPECT_EQ(events[0].source()->source, source);
            // The mark survives only when the answer ends the query; before a subscription it is
            // rewritten to false.
            EXPECT_EQ(events[0].source()->fresh, a && after == After::kReleased);
          }

          // A later change in the store, then a later answer from below.
          stack_.consistency->publish(answer("Later"));
          stack_.settle();
          // Neither fresh nor from a source that is published or looked up, so it shows plainly
          // whether the manager still holds the callbacks.
          inner->answer(0, answer("Inner"), summaryOf(2, false));
          stack_.settle();
          events = log->events();
          switch (after) {
            case After::kSubscribed:
              // The subscription may first correct a delivered tree the store disagrees with.
              ASSERT_GE(events.size(), 2u);
              // "Inner" came after "Later" but is not in the log, because the manager gave its
              // callbacks away.
              EXPECT_EQ(Graph::stringOf(events.back().tree->record(), "name"), "Later");
              for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].source()->source, 2);
              break;
            case After::kReleased:
              EXPECT_EQ(events.size(), 1u);
              // The callbacks are destroyed while the caller still holds the token, so the release
              // does not wait for it.
              EXPECT_EQ(log->destroyed, 1);
              break;
            case After::kKept:
              // The change to "Later" adds no event here, since nothing was subscribed.
              ASSERT_EQ(events.size(), 2u);
              EXPECT_EQ(Graph::stringOf(events[1].tree->record(), "name"), "Inner");
              break;
          }
          token->cancel();
        }
      }
    }
  }
}

TEST_F(ConsistencyManagerTest, CancelFollowsTheQueryFromServiceToSubscription) {
  ConsistencyManager manager(inner_, stack_.consistency);
  auto log = std::make_shared<EventLog>();
  auto token = manager.handleQuery(queryOf("Q"), recordInto(log), stack_.queryExecutor);
  inner_->answer(0, answer("Answer"), summaryOf(1, true));
  stack_.settle();
  // Exactly one event: the network answer was published before the subscription, so there is no
  // difference to correct.
  ASSERT_EQ(log->size(), 1u);

  token->cancel();
  // The inner token was replaced by the subscription's, so the service below is not cancelled.
  EXPECT_EQ(*inner_->call(0)->cancels, 0);
  stack_.consistency->publish(answer("Later"));
  stack_.settle();
  EXPECT_EQ(log->size(), 1u);
}

// A service below that delivers a fresh network answer, and lets it be handled on the executor,
// before its handleQuery returns.
class AnswersBeforeReturning : public FakeService {
 public:
  // The stack is held by reference and must outlive this service; the tests pass the fixture's
  // own.
  AnswersBeforeReturning(std::function<std::shared_ptr<Tree>()> tree, StoreStack& stack)
      : tree_(std::move(tree)), stack_(stack) {}
  std::unique_ptr<ServiceToken> handleQuery(const std::shared_ptr<GraphQLQuery>& query,
                                            std::unique_ptr<Callbacks> callbacks,
                                            std::shared_ptr<SerialExecutor> executor) override {
    auto token = FakeService::handleQuery(query, std::move(callbacks), std::move(executor));
    // The base call has just recorded the query, so its index is the last one.
    answer(callCount() - 1, tree_(), summaryOf(1, true));
    // Runs the answer through to the subscription, so the token returned next is already out of
    // date for the manager.
    stack_.settle();
    return token;
  }

 private:
  std::function<std::shared_ptr<Tree>()> tree_;
  StoreStack& stack_;
};

// If the returned inner token replaced the subscription's, the cancel would go to the service
// below and "Later" would add a second event.
TEST_F(ConsistencyManagerTest, CancelReachesASubscriptionMadeBeforeTheServiceBelowReturned) {
  auto inner =
      std::make_shared<AnswersBeforeReturning>([this] { return answer("Answer"); }, stack_);
  ConsistencyManager manager(inner, stack_.consistency);
  auto log = std::make_shared<EventLog>();
  auto token = manager.handleQuery(queryOf("Q"), recordInto(log), stack_.queryExecutor);
  stack_.settle();
  ASSERT_EQ(log->size(), 1u);
  token->cancel();
  stack_.consistency->publish(answer("Later"));
  stack_.settle();
  EXPECT_EQ(log->size(), 1u);
}

TEST_F(ConsistencyManagerTest, CancelBeforeAnyAnswerCancelsTheServiceBelow) {
  ConsistencyManager manager(inner_, stack_.consistency);
  auto token = manager.handleQuery(queryOf("Q"), recordInto(std::make_shared<EventLog>()),
                                   stack_.queryExecutor);
  token->cancel();
  EXPECT_EQ(*inner_->call(0)->cancels, 1);
}

TEST_F(ConsistencyManagerTest, CachedAnswerKeepsEverySummaryRecord) {
  ConsistencyManager manager(inner_, stack_.consistency);
  auto log = std::make_shared<EventLog>();
  auto token = manager.handleQuery(queryOf("Q"), recordInto(log), stack_.queryExecutor);
  auto summary = summaryOf(0, false);
  auto other = std::make_shared<OtherRecord>();
  // A record under another name, which the manager does not know, has to come through untouched.
  summary.information.set("GraphQLDiskCacheSummaryInfo", other);
  inner_->answer(0, answer("Cached"), std::move(summary));
  stack_.settle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary.information.get("GraphQLDiskCacheSummaryInfo"), other);
  // The stored name proves that the answer took the lookup path, where the summary is moved and
  // delivered later.
  EXPECT_EQ(Graph::stringOf(events[0].tree->record(), "name"), "Stored");
}

// The real consistency, except that lookups fail.
class FailingLookup : public GraphQLConsistency {
 public:
  explicit FailingLookup(std::shared_ptr<GraphQLConsistency> real) : real_(std::move(real)) {}
  std::unique_ptr<ServiceToken> subscribe(
      const std::shared_ptr<Tree>& tree, std::unique_ptr<GraphQLService::Callbacks> callbacks,
      const std::shared_ptr<SerialExecutor>& executor) override {
    return real_->subscribe(tree, std::move(callbacks), executor);
  }
  // The future has already failed when it is returned, yet its handler still goes through the
  // query's executor.
  wemble::Future<std::shared_ptr<Tree>> lookup(const std::shared_ptr<Tree>&) override {
    return wemble::makeFuture<std::shared_ptr<Tree>>(
        wemble::exception_wrapper(std::runtime_error("lookup failed")));
  }
  wemble::Future<wemble::Unit> publish(const std::shared_ptr<Tree>& tree) override {
    return real_->publish(tree);
  }

 private:
  std::shared_ptr<GraphQLConsistency> real_;
};

TEST_F(ConsistencyManagerTest, FailedLookupDeliversTheAnswersOwnTree) {
  ConsistencyManager manager(inner_, std::make_shared<FailingLookup>(stack_.consistency));
  auto log = std::make_shared<EventLog>();
  auto token = manager.handleQuery(queryOf("Q"), recordInto(log), stack_.queryExecutor);
  auto own = answer("Cached");
  inner_->answer(0, own, summaryOf(0, false));
  stack_.settle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 1u);
  // The same tree object as the answer's, so no stored version or copy took its place.
  EXPECT_EQ(events[0].tree, own);
  EXPECT_FALSE(events[0].isError);
}

TEST_F(ConsistencyManagerTest, ErrorsPassWhileHeldAndReachNobodyAfterSubscription) {
  ConsistencyManager manager(inner_, stack_.consistency);
  auto log = std::make_shared<EventLog>();
  auto token = manager.handleQuery(queryOf("Q"), recordInto(log), stack_.queryExecutor);
  inner_->fail(0, FerlanError{1, "net", 5, "first"});
  stack_.settle();
  inner_->answer(0, answer("Answer"), summaryOf(1, true));
  stack_.settle();
  // The callbacks now belong to the subscription, so the manager has nobody to tell and the error
  // is dropped.
  inner_->fail(0, FerlanError{1, "net", 6, "late"});
  stack_.settle();
  auto events = log->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].isError);
  EXPECT_EQ(events[0].error.detail, "first");
  EXPECT_FALSE(events[1].isError);
}

TEST_F(ConsistencyManagerTest, BatchEntriesAreManagedOneByOne) {
  ConsistencyManager manager(inner_, stack_.consistency);
  std::vector<GraphQLService::BatchEntry> batch;
  auto log = std::make_shared<EventLog>();
  batch.emplace_back(queryOf("A"), recordInto(log), stack_.queryExecutor);
  batch.emplace_back(queryOf("B"), recordInto(log), stack_.queryExecutor);
  auto token = manager.handleQueries(std::move(batch));
  ASSERT_EQ(inner_->callCount(), 2u);
  EXPECT_TRUE(inner_->batches.empty());
  // Marked not fresh, so no subscription takes over and both inner tokens stay the targets. That
  // is why the cancel below reaches calls 0 and 1 alike, though only one was answered.
  inner_->answer(1, answer("Answer"), summaryOf(1, false));
  stack_.settle();
  EXPECT_EQ(storedName(), "Answer");
  token->cancel();
  EXPECT_EQ(*inner_->call(0)->cancels, 1);
  EXPECT_EQ(*inner_->call(1)->cancels, 1);
}

}  // namespace
