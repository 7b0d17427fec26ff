/*
 * Keeps optimistic mutations pending over an inner graph store, which holds their effects as
 * ordinary records. Each mutation remembers the data it started from and its mutator, so it can be
 * undone and replayed. Publish, commit and rollback share one path: revert the affected mutations
 * newest first, bring in any confirmed data, rerun the surviving mutators oldest first, then flush
 * the inner store unless notifications are deferred. That way subscribers are notified of the net
 * result, not of the steps in between.
 */
#include "GraphStore/SimpleMutationAwareGraphStore.h"

#include <algorithm>
#include <exception>
#include <set>

#include <jotlog/Logging.h>

#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"

namespace velkor::mobile::graphstore {

using nodestore::sharesAnyKey;

namespace {

// The result borrows from `source`, so that pointer must outlive its use; a temporary would leave
// it dangling.
const NodeSource& orEmpty(const std::shared_ptr<const NodeSource>& source) {
  if (source) return *source;
  return *nodestore::EmptyNodeStore::instance();
}

}  // namespace

struct SimpleMutationAwareGraphStore::OptimisticMutation {
  // What the mutator was last given. revert() publishes it, and reapply() refreshes it so a later
  // revert returns to current data.
  Fragment before;
  MutationOptions options;
  std::function<Fragment(Fragment)> mutator;
  std::shared_ptr<TreeShape> shape;
  // Later mutations whose optimistic data shares a key with this one's before-data.
  MutationList dependents;
  // The mutations this one is linked with, in the order they were linked.
  MutationList links;
  // Mirrors links for quick membership tests in commit(); the two must change together.
  std::set<OptimisticMutation*> linkSet;
  // Apply order.
  uint64_t sequence;
};

class SimpleMutationAwareGraphStore::OptimisticMutationHandle : public MutationHandle {
 public:
  OptimisticMutationHandle(MutationOptions options,
                           std::weak_ptr<SimpleMutationAwareGraphStore> store)
      : options_(std::move(options)), store_(std::move(store)) {}

  // Works once: store_ is reset before the call, so a second commit or rollback returns empty
  // stats, as it does when the store is gone.
  Stats commit(const std::shared_ptr<const NodeSource>& confirmed) override {
    auto store = store_.lock();
    if (!store) return Stats();
    store_.reset();
    return store->commit(options_.mutationId, options_.source, confirmed);
  }

  Stats rollback() override {
    auto store = store_.lock();
    if (!store) return Stats();
    store_.reset();
    return store->rollback(options_.mutationId, options_.source);
  }

 private:
  MutationOptions options_;
  std::weak_ptr<SimpleMutationAwareGraphStore> store_;
};

MutationAwareGraphStore::MutationHandle::~MutationHandle() = default;

std::shared_ptr<SimpleMutationAwareGraphStore> SimpleMutationAwareGraphStore::make(
    const std::shared_ptr<GraphStore>& inner, const std::shared_ptr<const NodeSource>& base) {
  // applyOptimisticMutation() calls shared_from_this(), which needs an object already owned by a
  // shared_ptr.
  return std::shared_ptr<SimpleMutationAwareGraphStore>(
      new SimpleMutationAwareGraphStore(inner, base));
}

SimpleMutationAwareGraphStore::SimpleMutationAwareGraphStore(
    const std::shared_ptr<GraphStore>& inner, const std::shared_ptr<const NodeSource>& base)
    : inner_(inner), base_(base) {}

SimpleMutationAwareGraphStore::~SimpleMutationAwareGraphStore() {
  try {
    // Newest first, as in revert(). The publishes are deferred, so they notify no subscriber, and
    // exceptions are logged because one escaping a destructor would terminate the program.
    for (auto it = table_.rbegin(); it != table_.rend(); ++it) {
      inner_->publish(orEmpty((*it)->before.data), PublishOptions{"destructor", true, true});
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "Exception while reverting pending mutations: " << e.what();
  }
}

SimpleMutationAwareGraphStore::OptimisticMutation* SimpleMutationAwareGraphStore::find(
    const std::string& mutationId) const {
  auto it = byId_.find(mutationId);
  return it == byId_.end() ? nullptr : it->second->get();
}

SimpleMutationAwareGraphStore::MutationList SimpleMutationAwareGraphStore::affected(
    const NodeSource& nodes) const {
  MutationList list;
  for (const auto& mutation : table_) {
    if (sharesAnyKey(orEmpty(mutation->before.data), nodes)) list.push_back(mutation.get());
  }
  return list;
}

// Undoes mutations newest first, because each one's before-data includes the effects of earlier
// ones. If A took x from 1 to 2 and B from 2 to 3, restoring 2 and then 1 is right; the other
// order would end at 2.
void SimpleMutationAwareGraphStore::revert(const MutationList& list, OptimisticMutation* also,
                                           Stats& stats) {
  MutationList ordered = list;
  if (also != nullptr) ordered.push_back(also);
  std::sort(ordered.begin(), ordered.end(),
            [](const OptimisticMutation* a, const OptimisticMutation* b) {
              return a->sequence > b->sequence;
            });
  for (auto* mutation : ordered) {
    stats.accumulate(inner_->publish(orEmpty(mutation->before.data),
                                     PublishOptions{mutation->options.source, true, true}));
  }
}

void SimpleMutationAwareGraphStore::reapply(const MutationList& list, Stats& stats) {
  MutationList ordered = list;
  std::sort(ordered.begin(), ordered.end(),
            [](const OptimisticMutation* a, const OptimisticMutation* b) {
              return a->sequence < b->sequence;
            });
  for (auto* mutation : ordered) {
    // Looked up inside the loop, so each mutator sees the results of those replayed before it.
    // Mutators must therefore tolerate being run repeatedly.
    auto fresh = inner_->lookup(mutation->before.key, mutation->shape, orEmpty(base_));
    mutation->before = Fragment{mutation->before.key, fresh};
    Fragment result = mutation->mutator(mutation->before);
    stats.accumulate(inner_->publish(orEmpty(result.data),
                                     PublishOptions{mutation->options.source, true, true}));
  }
}

void SimpleMutationAwareGraphStore::remove(OptimisticMutation* mutation) {
  // Links are mutual, so following them reaches the lists that point back here. These raw pointers
  // must go before table_ destroys the mutation they refer to.
  for (auto* linked : mutation->links) {
    auto& links = linked->links;
    links.erase(std::remove(links.begin(), links.end(), mutation), links.end());
    linked->linkSet.erase(mutation);
    auto& dependents = linked->dependents;
    dependents.erase(std::remove(dependents.begin(), dependents.end(), mutation), dependents.end());
  }
  auto it = byId_.find(mutation->options.mutationId);
  if (it != byId_.end()) {
    // Destroys `mutation`, so the map entry is erased by iterator without reading its id again.
    table_.erase(it->second);
    byId_.erase(it);
  }
}

std::pair<GraphStore::Stats, std::unique_ptr<MutationAwareGraphStore::MutationHandle>>
SimpleMutationAwareGraphStore::applyOptimisticMutation(std::function<Fragment(Fragment)> mutator,
                                                       const NodeKey& key,
                                                       const std::shared_ptr<TreeShape>& shape,
                                                       const MutationOptions& options) {
  if (byId_.count(options.mutationId) != 0) {
    throw Exception("optimistic mutation already pending: " + options.mutationId);
  }
  auto data = inner_->lookup(key, shape, *nodestore::EmptyNodeStore::instance());
  Fragment before{key, data};
  // Runs before anything is recorded, so a throwing mutator leaves no pending entry.
  Fragment result = mutator(before);

  auto mutation = std::make_unique<OptimisticMutation>();
  mutation->before = std::move(before);
  mutation->options = options;
  mutation->mutator = std::move(mutator);
  mutation->shape = shape;
  mutation->sequence = nextSequence_++;
  OptimisticMutation* added = mutation.get();
  // The new mutation is not in table_ yet and cannot link to itself. Only the earlier one gets a
  // dependent, since undoing it changes what the later one built on.
  for (const auto& pending : table_) {
    if (!sharesAnyKey(orEmpty(pending->before.data), orEmpty(result.data))) continue;
    pending->dependents.push_back(added);
    pending->links.push_back(added);
    pending->linkSet.insert(added);
    added->links.push_back(pending.get());
    added->linkSet.insert(pending.get());
  }
  table_.push_back(std::move(mutation));
  byId_[options.mutationId] = std::prev(table_.end());

  // The mutation is registered first, so a subscriber that publishes from its callback already
  // finds it pending.
  Stats stats = inner_->publish(orEmpty(result.data),
                                PublishOptions{options.source, options.deferNotifications, true});
  std::shared_ptr<SimpleMutationAwareGraphStore> self = shared_from_this();
  return {stats, std::make_unique<OptimisticMutationHandle>(options, self)};
}

GraphStore::Stats SimpleMutationAwareGraphStore::publish(const NodeSource& nodes,
                                                         const PublishOptions& options) {
  // Key counts add up over the steps: a record reverted, published and reapplied can count three
  // times.
  Stats stats;
  // Say a count is 10 and a pending mutation adds 1, showing 11. Publishing 15 puts 10 back,
  // merges 15 and reruns the mutator to give 16, with 15 as its new before-data.
  const MutationList overlapping = affected(nodes);
  if (!overlapping.empty()) revert(overlapping, nullptr, stats);
  // Observer counts come from the final flush alone: a deferred publish notifies nobody.
  stats.accumulate(inner_->publish(nodes, PublishOptions{options.source, true, false}));
  if (!overlapping.empty()) reapply(overlapping, stats);
  if (!options.deferNotifications) stats.accumulate(inner_->flushDeferred(0), true);
  return stats;
}

GraphStore::Stats SimpleMutationAwareGraphStore::rollback(const std::string& mutationId,
                                                          const std::string&) {
  Stats stats;
  OptimisticMutation* mutation = find(mutationId);
  if (mutation == nullptr) return stats;
  const MutationList dependents = mutation->dependents;
  // With a count of 10, A adds 1 and B adds 1, showing 12. Rolling back A restores 11, then 10,
  // and reruns only B, giving 11 with 10 as B's before-data.
  revert(dependents, mutation, stats);
  if (!dependents.empty()) reapply(dependents, stats);
  remove(mutation);
  stats.accumulate(inner_->flushDeferred(0), true);
  return stats;
}

GraphStore::Stats SimpleMutationAwareGraphStore::commit(
    const std::string& mutationId, const std::string& source,
    const std::shared_ptr<const NodeSource>& confirmed) {
  Stats stats;
  OptimisticMutation* mutation = find(mutationId);
  if (mutation == nullptr) return stats;
  const NodeSource& confirmedData = orEmpty(confirmed);
  const NodeSource& beforeData = orEmpty(mutation->before.data);

  nodestore::NodeSourceBuilder extraBuilder;
  // Collects confirmed records whose keys the before-data lacks. Links were not built from these
  // keys, so other pending mutations must be checked against them.
  for (auto it = confirmedData.begin(), end = confirmedData.end(); it != end; ++it) {
    if (!beforeData.fetchNode((*it)->nodeKeyValue())) extraBuilder.put(*it);
  }
  auto extra = extraBuilder.snapshot();

  MutationList list;
  if (extra->size() != 0) {
    for (const auto& pending : table_) {
      // Passed to revert() separately; in the list, its mutator would run again over the confirmed
      // data.
      if (pending.get() == mutation) continue;
      if (mutation->linkSet.count(pending.get()) != 0 ||
          sharesAnyKey(orEmpty(pending->before.data), *extra)) {
        list.push_back(pending.get());
      }
    }
  } else {
    list = mutation->links;
  }

  // The guess is undone before confirmed data is merged, so fields only the guess had set do not
  // survive. With 10 before, a guess of 11 and a confirmed 14, the value returns to 10 and becomes
  // 14. A null `confirmed` merges nothing, so the guess is simply undone.
  revert(list, mutation, stats);
  stats.accumulate(inner_->publish(confirmedData, PublishOptions{source, true, false}));
  if (!list.empty()) reapply(list, stats);
  remove(mutation);
  stats.accumulate(inner_->flushDeferred(0), true);
  return stats;
}

// Optimistic effects are already published into the inner store, so forwarding is enough to
// include them.
std::shared_ptr<const NodeSource> SimpleMutationAwareGraphStore::lookup(
    const NodeKey& key, const std::shared_ptr<TreeShape>& shape, const NodeSource& base) {
  return inner_->lookup(key, shape, base);
}

std::shared_ptr<const NodeSource> SimpleMutationAwareGraphStore::lookup(
    const std::shared_ptr<const Record>& root, const std::shared_ptr<TreeShape>& shape,
    const NodeSource& base) {
  return inner_->lookup(root, shape, base);
}

std::shared_ptr<const NodeSource> SimpleMutationAwareGraphStore::lookupComplete(
    const NodeKey& key, const std::shared_ptr<TreeShape>& shape, const NodeSource& base) {
  return inner_->lookupComplete(key, shape, base);
}

std::shared_ptr<Tree> SimpleMutationAwareGraphStore::lookupTree(const Tree& tree) {
  return inner_->lookupTree(tree);
}

// Registered with the inner store, so the subscriber hears of optimistic and confirmed changes
// alike.
std::unique_ptr<ServiceToken> SimpleMutationAwareGraphStore::subscribe(
    const NodeKey& key, const NodeSource& source, const std::shared_ptr<TreeShape>& shape,
    const std::shared_ptr<Subscription>& subscription) {
  return inner_->subscribe(key, source, shape, subscription);
}

std::unique_ptr<ServiceToken> SimpleMutationAwareGraphStore::subscribe(
    const std::shared_ptr<const Record>& root, const NodeSource& source,
    const std::shared_ptr<TreeShape>& shape, const std::shared_ptr<Subscription>& subscription) {
  return inner_->subscribe(root, source, shape, subscription);
}

void SimpleMutationAwareGraphStore::ignoreHint(const NodeKey& key) { inner_->ignoreHint(key); }
void SimpleMutationAwareGraphStore::clearCache() { inner_->clearCache(); }
void SimpleMutationAwareGraphStore::flush() { inner_->flush(); }
void SimpleMutationAwareGraphStore::pruneSubscriptions() { inner_->pruneSubscriptions(); }
GraphStore::Stats SimpleMutationAwareGraphStore::flushDeferred(unsigned maxCount) {
  return inner_->flushDeferred(maxCount);
}

}  // namespace velkor::mobile::graphstore
