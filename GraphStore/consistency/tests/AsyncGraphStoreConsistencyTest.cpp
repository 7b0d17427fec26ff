/*
 * Checks publishing, lookup and subscription through the consistency, mostly over a real store
 * driven by manual executors. Work queued on such an executor waits for runUntilIdle, so a test
 * can look at the state before and after each step. A second, hand-written store completes at once
 * and records the options it is given.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "../../tests/GraphFixture.h"
#include "../../tests/SubscriptionRecorder.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/SimpleGraphStore.h"
#include "GraphStore/SimpleMutationAwareGraphStore.h"
#include "GraphStore/async/ComplicatedAsyncMutationAwareGraphStore.h"
#include "GraphStore/consistency/AsyncGraphStoreConsistency.h"

namespace {

using namespace graphtest;
using velkor::graphql::AsyncGraphStoreConsistency;
using velkor::graphql::GraphQLService;
using velkor::graphql::GraphQLSourceHintSummaryInfo;
using velkor::mobile::omnil::executor::ManualSerialExecutor;

struct Delivery {
  std::shared_ptr<Tree> tree;
  std::shared_ptr<GraphQLSourceHintSummaryInfo> hint;
};

class RecordingCallbacks : public GraphQLService::Callbacks {
 public:
  // The test keeps a share of the vector, because the callbacks object itself is moved into the
  // consistency.
  explicit RecordingCallbacks(std::shared_ptr<std::vector<Delivery>> out) : out_(std::move(out)) {}
  void data(const std::shared_ptr<Tree>& tree, const GraphQLService::Summary& summary) override {
    out_->push_back({tree, summary.information.getAs<GraphQLSourceHintSummaryInfo>()});
  }
  // No test here expects an error, so one arriving fails the running test.
  void error(const velkor::ferlan::FerlanError&) override { ADD_FAILURE(); }

 private:
  std::shared_ptr<std::vector<Delivery>> out_;
};

class ConsistencyTest : public ::testing::Test {
 protected:
  ConsistencyTest() {
    // The store gets a manual executor and a function that makes the inner store, so publishes,
    // lookups and subscriptions stay pending until the test runs storeExecutor_.
    store_ = ComplicatedAsyncMutationAwareGraphStore::make(
        storeExecutor_,
        []() -> std::shared_ptr<MutationAwareGraphStore> {
          auto simple =
              std::make_shared<SimpleGraphStore>(std::make_shared<nodestore::NodeSourceBuilder>());
          return SimpleMutationAwareGraphStore::make(simple, nodestore::EmptyNodeStore::instance());
        },
        nullptr, {});
    consistency_ = std::make_unique<AsyncGraphStoreConsistency>(store_);
  }

  // Makes a new record and a source holding just that record, so two calls with the same id give
  // two versions of one user. The shape is the fixture's shared one.
  std::shared_ptr<Tree> treeOf(const std::string& id, const std::string& name) {
    auto record = graph_.user(id, name);
    return std::make_shared<Tree>(record, sourceOf({record}), shape_);
  }

  Graph graph_;
  std::shared_ptr<TreeShape> shape_ = shapeOf({scalar("name"), scalar("age")});
  // Separate from callbackExecutor_, so a test can tell the store's own work from delivery to a
  // subscriber.
  std::shared_ptr<ManualSerialExecutor> storeExecutor_ = std::make_shared<ManualSerialExecutor>();
  std::shared_ptr<ManualSerialExecutor> callbackExecutor_ =
      std::make_shared<ManualSerialExecutor>();
  std::shared_ptr<ComplicatedAsyncMutationAwareGraphStore> store_;
  std::unique_ptr<AsyncGraphStoreConsistency> consistency_;
};

TEST_F(ConsistencyTest, PublishCompletesAfterTheStoreMergedTheTree) {
  auto watcher = std::make_shared<SubscriptionRecorder>();
  store_->publish({treeOf("1", "Ann")->source()}, PublishOptions{"server", false, false});
  store_->subscribe(treeOf("1", "Ann"), watcher);
  storeExecutor_->runUntilIdle();
  // Forgets whatever the setup produced, so the count below covers the second publish alone.
  watcher->updates.clear();

  bool done = false;
  consistency_->publish(treeOf("1", "Anna")).then([&](wemble::Try<wemble::Unit>&& t) {
    done = t.hasValue();
  });
  // The store's executor has not run yet, so completion at this point would mean the future did
  // not wait for the merge.
  EXPECT_FALSE(done);
  storeExecutor_->runUntilIdle();
  EXPECT_TRUE(done);
  ASSERT_EQ(watcher->count(), 1u);

  std::string looked;
  // The tree passed in names the user "?", so "Anna" can come only from the store's merged record.
  consistency_->lookup(treeOf("1", "?")).then([&](std::shared_ptr<Tree> tree) {
    looked = Graph::stringOf(tree->record(), "name");
  });
  storeExecutor_->runUntilIdle();
  EXPECT_EQ(looked, "Anna");
}

// Records the options the consistency publishes with.
struct OptionsStore : AsyncGraphStore {
  // Returns a future that is already complete, so the test needs no executor before it checks the
  // result.
  wemble::Future<GraphStore::Stats> publish(const std::vector<std::shared_ptr<const NodeSource>>& s,
                                            const PublishOptions& options) override {
    published.push_back(options);
    sources += s.size();
    return wemble::makeFuture(GraphStore::Stats());
  }
  wemble::Future<std::shared_ptr<Tree>> lookup(const std::shared_ptr<Tree>& tree) override {
    return wemble::makeFuture(tree);
  }
  wemble::Future<std::unique_ptr<ServiceToken>> subscribe(
      const std::shared_ptr<Tree>&, const std::shared_ptr<GraphStore::Subscription>&) override {
    // Always refuses, to show that subscribe hands out its token whatever the store answers.
    return wemble::makeFuture<std::unique_ptr<ServiceToken>>(
        wemble::exception_wrapper(std::runtime_error("refused")));
  }
  wemble::Future<wemble::Unit> pruneSubscriptions() override { return wemble::makeFuture(); }
  std::vector<PublishOptions> published;
  size_t sources = 0;
};

TEST(ConsistencyOptionsTest, PublishesOneSourceLabelledAndNotDeferred) {
  auto store = std::make_shared<OptionsStore>();
  AsyncGraphStoreConsistency consistency(store);
  Graph graph;
  auto record = graph.user("1", "Ann");
  auto tree = std::make_shared<Tree>(record, sourceOf({record}), shapeOf({scalar("name")}));
  bool done = false;
  consistency.publish(tree).then([&] { done = true; });
  EXPECT_TRUE(done);
  ASSERT_EQ(store->published.size(), 1u);
  EXPECT_EQ(store->sources, 1u);
  EXPECT_EQ(store->published[0].source, "AsyncGraphStoreConsistency");
  EXPECT_FALSE(store->published[0].deferNotifications);
  // A failing store subscribe is not reported; the token comes all the same.
  auto token = consistency.subscribe(tree, nullptr, nullptr);
  // The null callbacks and executor are never touched, as this store keeps no subscription and so
  // sends no update.
  EXPECT_NE(token, nullptr);
}

TEST_F(ConsistencyTest, PublishFailureReachesTheCaller) {
  std::string error;
  store_.reset();  // the consistency still holds the store
  // A second consistency whose store gets a null function in place of the one that makes the inner
  // store, which makes the publish fail.
  auto stale = std::make_shared<AsyncGraphStoreConsistency>(
      ComplicatedAsyncMutationAwareGraphStore::make(storeExecutor_, nullptr, nullptr, {}));
  // Taking a Try lets the continuation run on success and failure alike. error starts empty, so
  // "failed" also proves that it ran.
  stale->publish(treeOf("1", "Ann")).then([&](wemble::Try<wemble::Unit>&& t) {
    error = t.hasException() ? "failed" : "ok";
  });
  storeExecutor_->runUntilIdle();
  EXPECT_EQ(error, "failed");
}

TEST_F(ConsistencyTest, SubscribersGetLaterChangesOnTheirExecutorUntilCancelled) {
  auto deliveries = std::make_shared<std::vector<Delivery>>();
  consistency_->publish(treeOf("1", "Ann"));
  auto token = consistency_->subscribe(
      treeOf("1", "Ann"), std::make_unique<RecordingCallbacks>(deliveries), callbackExecutor_);
  storeExecutor_->runUntilIdle();
  callbackExecutor_->runUntilIdle();
  // Drops anything delivered for the first publish, so the count after the next one starts from
  // zero.
  deliveries->clear();

  consistency_->publish(treeOf("1", "Anna"));
  storeExecutor_->runUntilIdle();
  EXPECT_TRUE(deliveries->empty());  // only on the subscriber's executor
  callbackExecutor_->runUntilIdle();
  ASSERT_EQ(deliveries->size(), 1u);
  EXPECT_EQ(Graph::stringOf((*deliveries)[0].tree->record(), "name"), "Anna");
  // Compares pointers: the delivered tree carries the very shape object that was subscribed with.
  EXPECT_EQ((*deliveries)[0].tree->shape(), shape_);
  ASSERT_NE((*deliveries)[0].hint, nullptr);
  // Pins the numeric value of kConsistency, which onUpdate puts into the hint.
  EXPECT_EQ((*deliveries)[0].hint->source, 2);
  EXPECT_FALSE((*deliveries)[0].hint->fresh);

  // Cancelled before the next publish. Both executors are then drained, so a delivery still on its
  // way would raise the count above 1.
  token->cancel();
  consistency_->publish(treeOf("1", "Annie"));
  storeExecutor_->runUntilIdle();
  callbackExecutor_->runUntilIdle();
  EXPECT_EQ(deliveries->size(), 1u);
}

}  // namespace
