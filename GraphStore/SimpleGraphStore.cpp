/*
 * Merges published records into a buffered store and tells subscribers what changed, while lookups
 * bring an older source up to date with the store. Both use a ChangeWalk to collect records in a
 * builder, and finish() lays those over the old source to form a new snapshot. Each subscription
 * keeps its last snapshot, whose keys decide whether a publish concerns it. Deferred publishes
 * only queue their change set and mark the subscription dirty, until flushDeferred() or a matching
 * immediate publish catches up.
 */
#include "GraphStore/SimpleGraphStore.h"

#include <chrono>

#include <zxsystrace/Systrace.h>

#include "GraphStore/ChangeWalk.h"
#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/NodeStore/StackedNodeSource.h"
#include "GraphStore/Record.h"
#include "GraphStore/TreeShapeUtil.h"

namespace velkor::mobile::graphstore {

using nodestore::HashedNodeSourceBuilder;
using nodestore::NodeSourceBuilder;
using nodestore::StackedNodeSource;

namespace {

constexpr uint64_t kTraceTag = 0x200000;

// Closes the section an operation opened, however it returns.
class SectionEnd {
 public:
  // Opens nothing: the caller begins the section just before, with or without arguments.
  SectionEnd() = default;
  ~SectionEnd() { zxsystrace_end_section(kTraceTag); }
  SectionEnd(const SectionEnd&) = delete;
  SectionEnd& operator=(const SectionEnd&) = delete;
};

// Drops the buffer's cached reads when an operation ends, however it ends: they live for one
// operation only, while writes stay buffered until flush.
class EvictOnExit {
 public:
  explicit EvictOnExit(nodestore::BufferedNodeStore& store) : store_(store) {}
  ~EvictOnExit() { store_.evictClean(); }
  EvictOnExit(const EvictOnExit&) = delete;
  EvictOnExit& operator=(const EvictOnExit&) = delete;

 private:
  nodestore::BufferedNodeStore& store_;
};

// The result source of a lookup or an update: the walk's records over `base`, compacted to what
// the root reaches when many records are new.
std::shared_ptr<const NodeSource> finish(HashedNodeSourceBuilder& builder, const NodeSource& base,
                                         const std::shared_ptr<const Record>& root) {
  // Base goes in second and must not displace the walk's records, which are the newer ones.
  for (auto it = base.begin(), end = base.end(); it != end; ++it) builder.add(*it);
  auto snapshot = builder.takeSnapshot();
  const int added = snapshot->size() - base.size();
  // Without a root there is nothing to compact from. The limit is an integer division: growing
  // from 70 to 80 records adds 10, equal to 80 / 8, and is returned as is; 70 to 81 adds 11 and is
  // compacted. Below 8 records the limit is 0, so one new key suffices.
  if (!root || added <= snapshot->size() / 8) return snapshot;

  std::shared_ptr<const Record> start = root;
  if (root->hasPrimaryKey()) {
    // The caller's root may predate the walk, so a keyed root is read again; shrinking from the
    // old record could follow links that have since changed.
    start = snapshot->fetchNode(root->nodeKeyValue());
    if (!start) return snapshot;
  }
  HashedNodeSourceBuilder compact;
  shrinkSource(start, *snapshot, &compact);
  return compact.takeSnapshot();
}

std::shared_ptr<const NodeSource> emptySnapshot() {
  // Never freed, so it stays valid during static destruction; shared by subscriptions whose root
  // was not found.
  static const std::shared_ptr<const NodeSource>* const kEmpty =
      new std::shared_ptr<const NodeSource>(NodeSourceBuilder().snapshot());
  return *kEmpty;
}

}  // namespace

// Times and key counts add up, but observer counts are taken whole or left alone: adding them
// would count one subscriber again for each step.
GraphStore::Stats& GraphStore::Stats::accumulate(const Stats& other, bool replaceObservers) {
  mergeTimeMs += other.mergeTimeMs;
  primaryKeysChanged += other.primaryKeysChanged;
  if (replaceObservers) {
    totalObservers = other.totalObservers;
    matchedObservers = other.matchedObservers;
    notifiedObservers = other.notifiedObservers;
  }
  return *this;
}

GraphStore::Subscription::~Subscription() = default;
bool GraphStore::Subscription::startsDeferred() const { return false; }
GraphStore::~GraphStore() = default;

SimpleSubscriptionHandle::SimpleSubscriptionHandle(
    const std::shared_ptr<SimpleGraphStore::SubscriptionInfo>& info)
    : info_(info.get()), weak_(info) {}

void SimpleSubscriptionHandle::cancel() {
  // The lock keeps the object alive while info_ is used, and fails once its last owner is gone.
  // Only the flag changes here; liveSubscriptions() erases the entry later, on the store's thread.
  if (auto info = weak_.lock()) info_->active.store(false);
}

SimpleGraphStore::SimpleGraphStore(const std::shared_ptr<NodeStore>& backend) : store_(backend) {}

SimpleGraphStore::~SimpleGraphStore() = default;

void SimpleGraphStore::clearCache() { store_.clearCache(); }

void SimpleGraphStore::flush() { store_.flush(); }

void SimpleGraphStore::pruneSubscriptions() { liveSubscriptions(); }

// The returned pointers keep entries alive even if a callback gets them erased. The set orders by
// address, so notification does not follow the order of subscribing.
std::vector<std::shared_ptr<SimpleGraphStore::SubscriptionInfo>>
SimpleGraphStore::liveSubscriptions() {
  std::vector<std::shared_ptr<SubscriptionInfo>> live;
  live.reserve(subscriptions_.size());
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    if ((*it)->isLive()) {
      live.push_back(*it);
      ++it;
    } else {
      it = subscriptions_.erase(it);
    }
  }
  return live;
}

GraphStore::Stats SimpleGraphStore::publish(const NodeSource& nodes,
                                            const PublishOptions& options) {
  zxsystrace_begin_section(kTraceTag, "SimpleGraphStore-publish");
  SectionEnd sectionEnd;
  EvictOnExit evict(store_);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::pair<NodeKey, std::shared_ptr<const Record>>> changes;
  for (auto it = nodes.begin(), end = nodes.end(); it != end; ++it) {
    auto record = *it;
    if (!record || !record->hasPrimaryKey()) continue;
    NodeKey key = record->nodeKeyValue();
    std::shared_ptr<const Record> next;
    // Stores the incoming record when replacing or when the key is new, otherwise the merge of
    // both. `next` keeps that value for the change list, which takes it only if fetchThenPut
    // returns true.
    if (store_.fetchThenPut(key, [&](const std::shared_ptr<const Record>& current) {
          next = options.replace ? record : current ? mergeRecords(current, record) : record;
          return next;
        })) {
      changes.emplace_back(std::move(key), std::move(next));
    }
  }
  auto changed = nodestore::NodeSourceBuilderBase::makeLastWins(std::move(changes));

  Stats stats;
  // Covers the merge but not the notifications. The division truncates: 1,900,000 ns becomes 1 ms.
  stats.mergeTimeMs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count() /
                      1000000;
  stats.totalObservers = static_cast<int>(subscriptions_.size());
  stats.primaryKeysChanged = changed->size();

  // A copy, so that subscribers may subscribe or cancel while they are notified.
  for (const auto& info : liveSubscriptions()) {
    // Checked again because an earlier subscriber's onUpdate in this loop may have cancelled this
    // one.
    if (!info->isLive()) continue;
    // Queued change sets count too, as the snapshot lacks their new keys. If a deferred publish
    // linked A to a new B, a later publish of B alone matches only through the queue.
    bool matches = nodestore::sharesAnyKey(*info->snapshot, *changed);
    for (size_t i = 0; !matches && i < info->pending.size(); ++i) {
      matches = nodestore::sharesAnyKey(*info->pending[i], *changed);
    }
    if (!matches) continue;
    if (options.deferNotifications) {
      info->dirty = true;
      info->pending.push_back(changed);
      continue;
    }
    ++stats.matchedObservers;
    // Sources are stacked newest first, with the store last. An up-to-date subscription can reuse
    // its snapshot for unchanged records; a dirty one cannot, because its snapshot predates the
    // queued changes, so those take its place.
    std::vector<const NodeSource*> stack{changed.get()};
    if (info->dirty) {
      for (auto it = info->pending.rbegin(); it != info->pending.rend(); ++it) {
        stack.push_back(it->get());
      }
    } else {
      stack.push_back(info->snapshot.get());
    }
    stack.push_back(&store_);
    // The stack borrows the pending sets, which are released only after the update.
    StackedNodeSource newSource(std::move(stack));
    if (update(*info, newSource, options)) ++stats.notifiedObservers;
    info->pending.clear();
  }
  return stats;
}

// maxCount limits the dirty subscriptions processed, notified or not; 0 means no limit. With five
// dirty and maxCount 2, three stay dirty and keep their queues for the next call.
GraphStore::Stats SimpleGraphStore::flushDeferred(unsigned maxCount) {
  EvictOnExit evict(store_);
  Stats stats;
  stats.totalObservers = static_cast<int>(subscriptions_.size());
  const PublishOptions options{"Cleanup", false, false};
  for (const auto& info : liveSubscriptions()) {
    if (!info->dirty || !info->isLive()) continue;
    std::vector<const NodeSource*> stack;
    for (auto it = info->pending.rbegin(); it != info->pending.rend(); ++it) {
      stack.push_back(it->get());
    }
    stack.push_back(&store_);
    StackedNodeSource newSource(std::move(stack));
    if (update(*info, newSource, options)) ++stats.notifiedObservers;
    info->pending.clear();
    if (maxCount != 0 && static_cast<unsigned>(++stats.matchedObservers) >= maxCount) break;
  }
  return stats;
}

bool SimpleGraphStore::update(SubscriptionInfo& info, const NodeSource& newSource,
                              const PublishOptions& options) {
  auto oldSnapshot = info.snapshot;
  auto oldRoot = info.root.fetchRecordImpl(*oldSnapshot);
  // Cleared before the callback, so a deferred publish made inside onUpdate can mark the
  // subscription dirty again.
  info.dirty = false;
  HashedNodeSourceBuilder builder;
  ChangeWalk walk(builder, info.resolver, newSource, *oldSnapshot, false);
  auto newRoot = info.root.fetchRecordImpl(newSource);
  if (!walk.walk(oldRoot, newRoot)) return false;
  // Replaced before onUpdate runs, so a publish made by the subscriber is compared with what it
  // was just given.
  info.snapshot = finish(builder, *oldSnapshot, oldRoot);
  info.subscription->onUpdate(info.snapshot, options);
  return true;
}

std::shared_ptr<const NodeSource> SimpleGraphStore::lookupByKey(
    const NodeKey& key, const std::shared_ptr<TreeShape>& shape, const NodeSource& base,
    bool strict) {
  EvictOnExit evict(store_);
  HashedNodeSourceBuilder builder;
  auto oldRoot = base.fetchNode(key);
  auto newRoot = store_.fetchNode(key);
  // If only one side has the root, the walk still runs, since the record may have appeared or gone
  // since base was built.
  if (!oldRoot && !newRoot) return finish(builder, base, nullptr);
  ChangeWalk walk(builder, TreeShapeUtil::asUniversalResolver(shape), store_, base, strict);
  walk.walk(oldRoot, newRoot);
  return finish(builder, base, oldRoot);
}

std::shared_ptr<const NodeSource> SimpleGraphStore::lookup(const NodeKey& key,
                                                           const std::shared_ptr<TreeShape>& shape,
                                                           const NodeSource& base) {
  zxsystrace_begin_section_with_args(kTraceTag, "SimpleGraphStore-lookup", 1,
                                     {"id", key.primaryKey});
  SectionEnd sectionEnd;
  return lookupByKey(key, shape, base, false);
}

std::shared_ptr<const NodeSource> SimpleGraphStore::lookup(
    const std::shared_ptr<const Record>& root, const std::shared_ptr<TreeShape>& shape,
    const NodeSource& base) {
  zxsystrace_begin_section_with_args(kTraceTag, "SimpleGraphStore-lookup", 1,
                                     {"type", root ? root->typeName() : ""});
  SectionEnd sectionEnd;
  EvictOnExit evict(store_);
  HashedNodeSourceBuilder builder;
  if (root) {
    ChangeWalk walk(builder, TreeShapeUtil::asUniversalResolver(shape), store_, base, false);
    // The caller's record is itself the starting point and is not looked up in the store, so no
    // new root is passed.
    walk.walk(root, nullptr);
  }
  return finish(builder, base, root);
}

std::shared_ptr<const NodeSource> SimpleGraphStore::lookupComplete(
    const NodeKey& key, const std::shared_ptr<TreeShape>& shape, const NodeSource& base) {
  zxsystrace_begin_section_with_args(kTraceTag, "SimpleGraphStore-lookupComplete", 1,
                                     {"id", key.primaryKey});
  SectionEnd sectionEnd;
  // Only incompleteness becomes null; other exceptions reach the caller. The guards still evict
  // and close the section during unwinding.
  try {
    return lookupByKey(key, shape, base, true);
  } catch (const IncompleteFragmentException&) {
    return nullptr;
  }
}

std::shared_ptr<Tree> SimpleGraphStore::lookupTree(const Tree& tree) {
  const auto& record = tree.record();
  const NodeSource& source =
      tree.source() ? *tree.source() : *nodestore::EmptyNodeStore::instance();
  if (record && record->hasPrimaryKey()) {
    const NodeKey key = record->nodeKeyValue();
    auto result = lookup(key, tree.shape(), source);
    // A keyed root is taken from the result, where it may be newer than the tree's record; a
    // keyless one is carried over below.
    return std::make_shared<Tree>(result->fetchNode(key), result, tree.shape());
  }
  auto result = lookup(record, tree.shape(), source);
  return std::make_shared<Tree>(record, result, tree.shape());
}

std::unique_ptr<ServiceToken> SimpleGraphStore::subscribe(
    const NodeKey& key, const NodeSource& source, const std::shared_ptr<TreeShape>& shape,
    const std::shared_ptr<Subscription>& subscription) {
  auto info =
      std::make_shared<SubscriptionInfo>(RecordProxy(key.typeValue, key.primaryKey), subscription);
  return addSubscription(std::move(info), source, shape);
}

std::unique_ptr<ServiceToken> SimpleGraphStore::subscribe(
    const std::shared_ptr<const Record>& root, const NodeSource& source,
    const std::shared_ptr<TreeShape>& shape, const std::shared_ptr<Subscription>& subscription) {
  auto info = std::make_shared<SubscriptionInfo>(RecordProxy(root), subscription);
  return addSubscription(std::move(info), source, shape);
}

std::unique_ptr<ServiceToken> SimpleGraphStore::addSubscription(
    std::shared_ptr<SubscriptionInfo> info, const NodeSource& source,
    const std::shared_ptr<TreeShape>& shape) {
  if (!info->subscription) throw Exception("subscribe needs a subscription");
  if (auto root = info->root.fetchRecordImpl(source)) {
    HashedNodeSourceBuilder copy;
    // Copies only what the root reaches: publish() matches on snapshot keys, so unrelated records
    // would make unrelated publishes match.
    shrinkSource(root, source, &copy);
    info->snapshot = copy.takeSnapshot();
  } else {
    info->snapshot = emptySnapshot();
  }
  info->resolver = TreeShapeUtil::asUniversalResolver(shape);
  if (info->subscription->startsDeferred()) {
    info->dirty = true;
  } else {
    EvictOnExit evict(store_);
    // Catches up with the store at once, so onUpdate may run before the caller holds a token. The
    // entry joins the set afterwards, so an exception here registers nothing.
    update(*info, store_, PublishOptions{"init_lookup", false, false});
  }
  subscriptions_.insert(info);
  return std::make_unique<SimpleSubscriptionHandle>(info);
}

}  // namespace velkor::mobile::graphstore
