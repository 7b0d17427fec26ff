// The in-memory graph store over a node-store backend with a buffer in between. Publishes merge
// records and notify exactly the subscribers whose fragment changed. Not thread-safe: every
// operation, subscribers' onUpdate included, runs on the caller's thread.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/GraphStore.h"
#include "GraphStore/NodeStore/BufferedNodeStore.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::mobile::graphstore {

class GRAPHCORE_EXPORT SimpleGraphStore : public GraphStore {
 public:
  struct SubscriptionInfo {
    SubscriptionInfo(const RecordProxy& rootReference, std::shared_ptr<Subscription> subscriber)
        : root(rootReference), subscription(std::move(subscriber)) {}

    std::atomic<bool> active{true};
    RecordProxy root;
    std::shared_ptr<const NodeSource> snapshot;
    std::shared_ptr<TreeShape::Resolver> resolver;
    std::shared_ptr<Subscription> subscription;
    // Change sets of deferred publishes, oldest first.
    std::vector<std::shared_ptr<const NodeSource>> pending;
    bool dirty = false;

    bool isLive() const { return active.load() && subscription->isActive(); }
  };

  explicit SimpleGraphStore(const std::shared_ptr<NodeStore>& backend);
  ~SimpleGraphStore() override;

  Stats publish(const NodeSource& nodes, const PublishOptions& options) override;
  std::shared_ptr<const NodeSource> lookup(const NodeKey& key,
                                           const std::shared_ptr<TreeShape>& shape,
                                           const NodeSource& base) override;
  std::shared_ptr<const NodeSource> lookup(const std::shared_ptr<const Record>& root,
                                           const std::shared_ptr<TreeShape>& shape,
                                           const NodeSource& base) override;
  std::shared_ptr<const NodeSource> lookupComplete(const NodeKey& key,
                                                   const std::shared_ptr<TreeShape>& shape,
                                                   const NodeSource& base) override;
  std::shared_ptr<Tree> lookupTree(const Tree& tree) override;
  std::unique_ptr<ServiceToken> subscribe(
      const NodeKey& key, const NodeSource& source, const std::shared_ptr<TreeShape>& shape,
      const std::shared_ptr<Subscription>& subscription) override;
  std::unique_ptr<ServiceToken> subscribe(
      const std::shared_ptr<const Record>& root, const NodeSource& source,
      const std::shared_ptr<TreeShape>& shape,
      const std::shared_ptr<Subscription>& subscription) override;
  void ignoreHint(const NodeKey&) override {}
  void clearCache() override;
  void flush() override;
  void pruneSubscriptions() override;
  Stats flushDeferred(unsigned maxCount) override;

 private:
  std::shared_ptr<const NodeSource> lookupByKey(const NodeKey& key,
                                                const std::shared_ptr<TreeShape>& shape,
                                                const NodeSource& base, bool strict);
  std::unique_ptr<ServiceToken> addSubscription(std::shared_ptr<SubscriptionInfo> info,
                                                const NodeSource& source,
                                                const std::shared_ptr<TreeShape>& shape);
  // Brings one subscription up to date; true when it was notified.
  bool update(SubscriptionInfo& info, const NodeSource& newSource, const PublishOptions& options);
  // The live subscriptions in set order; dead ones are erased.
  std::vector<std::shared_ptr<SubscriptionInfo>> liveSubscriptions();

  std::set<std::shared_ptr<SubscriptionInfo>> subscriptions_;
  nodestore::BufferedNodeStore store_;
};

// The token of a SimpleGraphStore subscription; cancel() may be called from any thread, also
// after the store dropped the subscription. Destroying it does not cancel.
class GRAPHCORE_EXPORT SimpleSubscriptionHandle : public ServiceToken {
 public:
  explicit SimpleSubscriptionHandle(
      const std::shared_ptr<SimpleGraphStore::SubscriptionInfo>& info);
  void cancel() override;

 private:
  SimpleGraphStore::SubscriptionInfo* info_;
  std::weak_ptr<SimpleGraphStore::SubscriptionInfo> weak_;
};

}  // namespace velkor::mobile::graphstore
