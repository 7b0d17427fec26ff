// The asynchronous graph store interfaces: every call returns a future at once and the work
// runs later, in call order, on the store's serial executor.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <graphkit/ServiceToken.h>

#include "GraphStore/GraphStore.h"
#include "GraphStore/MutationAwareGraphStore.h"
#include "GraphStore/async/GraphAsyncExport.h"
#include "GraphStore/futures/Future.h"

namespace velkor::mobile::graphstore {

class GRAPHASYNC_EXPORT AsyncGraphStore {
 public:
  virtual ~AsyncGraphStore();
  virtual wemble::Future<GraphStore::Stats> publish(
      const std::vector<std::shared_ptr<const NodeSource>>& sources,
      const PublishOptions& options) = 0;
  // The tree has no record when neither the store nor the query's source holds it.
  virtual wemble::Future<std::shared_ptr<Tree>> lookup(const std::shared_ptr<Tree>& tree) = 0;
  // Fails with Exception for a tree without a record.
  virtual wemble::Future<std::unique_ptr<ServiceToken>> subscribe(
      const std::shared_ptr<Tree>& tree,
      const std::shared_ptr<GraphStore::Subscription>& subscription) = 0;
  virtual wemble::Future<wemble::Unit> pruneSubscriptions() = 0;
};

class GRAPHASYNC_EXPORT AsyncMutationAwareGraphStore : public AsyncGraphStore {
 public:
  using MutationResult =
      std::pair<GraphStore::Stats, std::unique_ptr<MutationAwareGraphStore::MutationHandle>>;

  ~AsyncMutationAwareGraphStore() override;
  virtual wemble::Future<MutationResult> applyOptimisticMutation(
      std::function<Fragment(Fragment)> mutation, const NodeKey& key,
      const std::shared_ptr<TreeShape>& shape, const MutationOptions& options) = 0;
};

}  // namespace velkor::mobile::graphstore
