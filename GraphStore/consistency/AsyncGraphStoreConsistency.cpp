/*
 * Publishes a tree's source into the graph store, hands lookups straight to it, and turns its
 * notifications into GraphQL callbacks. For each notification the subscribed record is fetched
 * again from the new source, wrapped in a tree of the subscriber's shape and queued on the
 * subscriber's executor. The subscription given to the store and the token given to the caller
 * share one object, and its active flag is how a cancel reaches the store.
 */
#include "GraphStore/consistency/AsyncGraphStoreConsistency.h"

#include <atomic>
#include <utility>
#include <vector>

#include "GraphStore/TypeProxy.h"

namespace velkor::graphql {

namespace {

using mobile::graphstore::GraphStore;
using mobile::graphstore::NodeSource;
using mobile::graphstore::PublishOptions;
using mobile::graphstore::RecordProxy;
using mobile::graphstore::ServiceToken;
using mobile::graphstore::Tree;
using mobile::graphstore::TreeShape;
using mobile::omnil::executor::SerialExecutor;

class Subscription : public GraphStore::Subscription {
 public:
  Subscription(const Tree& tree, std::unique_ptr<GraphQLService::Callbacks> callbacks,
               std::shared_ptr<SerialExecutor> executor)
      : root(tree.record()),
        shape(tree.shape()),
        callbacks(std::move(callbacks)),
        executor(std::move(executor)) {}

  // Relaxed order is enough, since the flag stands alone and no other data is handed over through
  // it.
  bool isActive() const override { return active.load(std::memory_order_relaxed); }

  void onUpdate(const std::shared_ptr<const NodeSource>& data, const PublishOptions&) override {
    // Takes the record from the notified source, so the root and the source of the new tree belong
    // to the same state.
    auto record = root.fetchRecordImpl(*data);
    if (!record) return;  // the subscribed record is not in the new state
    auto tree = std::make_shared<Tree>(record, data, shape);
    // Captures the callbacks and the tree, not this, so a queued delivery stays valid even if the
    // subscription is gone by the time it runs.
    executor->add([callbacks = callbacks, tree] {
      GraphQLService::Summary summary;
      auto hint = std::make_shared<GraphQLSourceHintSummaryInfo>();
      hint->fresh = false;
      hint->source = GraphQLSourceHintSummaryInfo::kConsistency;
      summary.information.set(GraphQLSourceHintSummaryInfo::kName, hint);
      callbacks->data(tree, summary);
    });
  }

  bool startsDeferred() const override { return false; }

  // Written by cancel on the caller's thread, read by the store on its own.
  std::atomic<bool> active{true};
  RecordProxy root;
  std::shared_ptr<TreeShape> shape;
  // Arrives as a unique_ptr and becomes shared here, so that every queued delivery can hold it.
  std::shared_ptr<GraphQLService::Callbacks> callbacks;
  std::shared_ptr<SerialExecutor> executor;
};

class Token : public ServiceToken {
 public:
  explicit Token(std::shared_ptr<Subscription> subscription)
      : subscription_(std::move(subscription)) {}
  void cancel() override { subscription_->active.store(false, std::memory_order_relaxed); }

 private:
  std::shared_ptr<Subscription> subscription_;
};

}  // namespace

AsyncGraphStoreConsistency::AsyncGraphStoreConsistency(
    const std::shared_ptr<mobile::graphstore::AsyncGraphStore>& store)
    : store(store) {}

AsyncGraphStoreConsistency::~AsyncGraphStoreConsistency() = default;

std::unique_ptr<ServiceToken> AsyncGraphStoreConsistency::subscribe(
    const std::shared_ptr<Tree>& tree, std::unique_ptr<GraphQLService::Callbacks> callbacks,
    const std::shared_ptr<SerialExecutor>& executor) {
  auto subscription = std::make_shared<Subscription>(*tree, std::move(callbacks), executor);
  auto token = std::make_unique<Token>(subscription);
  store->subscribe(tree, subscription);
  return token;
}

wemble::Future<std::shared_ptr<Tree>> AsyncGraphStoreConsistency::lookup(
    const std::shared_ptr<Tree>& tree) {
  return store->lookup(tree);
}

wemble::Future<wemble::Unit> AsyncGraphStoreConsistency::publish(
    const std::shared_ptr<Tree>& tree) {
  PublishOptions options;
  options.source = "AsyncGraphStoreConsistency";
  options.deferNotifications = false;
  // Drops the statistics to yield a plain Unit. The lambda takes the value alone, so a failed
  // publish skips it and reaches the caller as a failure.
  return store->publish({tree->source()}, options).then([](GraphStore::Stats) {});
}

}  // namespace velkor::graphql
