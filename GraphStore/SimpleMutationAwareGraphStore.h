// Optimistic mutations as a layer over any graph store: the optimistic data is published into
// the inner store with replace, the data from before is remembered, and pending mutations are
// reverted and re-applied around other publishes that overlap them. Not thread-safe.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/MutationAwareGraphStore.h"

namespace velkor::mobile::graphstore {

class GRAPHCORE_EXPORT SimpleMutationAwareGraphStore
    : public MutationAwareGraphStore,
      public std::enable_shared_from_this<SimpleMutationAwareGraphStore> {
 public:
  // `base` serves the lookups of re-applied mutations.
  static std::shared_ptr<SimpleMutationAwareGraphStore> make(
      const std::shared_ptr<GraphStore>& inner, const std::shared_ptr<const NodeSource>& base);
  // Publishes the before-data of every pending mutation, newest first; subscribers are only
  // marked.
  ~SimpleMutationAwareGraphStore() override;

  Stats publish(const NodeSource& nodes, const PublishOptions& options) override;
  // Throws Exception when a mutation with the same id is pending.
  std::pair<Stats, std::unique_ptr<MutationHandle>> applyOptimisticMutation(
      std::function<Fragment(Fragment)> mutator, const NodeKey& key,
      const std::shared_ptr<TreeShape>& shape, const MutationOptions& options) override;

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
  void ignoreHint(const NodeKey& key) override;
  void clearCache() override;
  void flush() override;
  void pruneSubscriptions() override;
  Stats flushDeferred(unsigned maxCount) override;

  // Number of mutations neither committed nor rolled back.
  size_t pendingMutations() const { return table_.size(); }

 private:
  struct OptimisticMutation;
  class OptimisticMutationHandle;
  using MutationList = std::vector<OptimisticMutation*>;

  SimpleMutationAwareGraphStore(const std::shared_ptr<GraphStore>& inner,
                                const std::shared_ptr<const NodeSource>& base);

  Stats commit(const std::string& mutationId, const std::string& source,
               const std::shared_ptr<const NodeSource>& confirmed);
  Stats rollback(const std::string& mutationId, const std::string& source);

  OptimisticMutation* find(const std::string& mutationId) const;
  MutationList affected(const NodeSource& nodes) const;
  // Publishes the before-data of `list` and of `also` (when given), newest first, so each key
  // ends at the data from before the oldest of them.
  void revert(const MutationList& list, OptimisticMutation* also, Stats& stats);
  // Looks the fragments up afresh and runs the mutators again, oldest first.
  void reapply(const MutationList& list, Stats& stats);
  // Drops a finished mutation from the table and from every other mutation's lists.
  void remove(OptimisticMutation* mutation);

  std::shared_ptr<GraphStore> inner_;
  std::shared_ptr<const NodeSource> base_;
  std::list<std::unique_ptr<OptimisticMutation>> table_;
  std::unordered_map<std::string, std::list<std::unique_ptr<OptimisticMutation>>::iterator> byId_;
  uint64_t nextSequence_ = 0;
};

}  // namespace velkor::mobile::graphstore
