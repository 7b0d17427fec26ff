/*
 * Turns each call into a task for one serial executor, where the inner store is created and used.
 * Publishes, mutations, lookups and subscribes first raise a counter and take an OperationTiming
 * in the calling thread; their tasks lower the counter again, and all but lookups then judge from
 * the timing whether the queue is behind. Writes go on through reportedWrite, which applies the
 * flush rule, logs the outcome and, after an unhealthy write, starts a drain of deferred
 * notifications. Counters shared with callers are atomic, while flushDeferrals_ is touched by
 * tasks alone and needs no lock.
 */
#include "GraphStore/async/ComplicatedAsyncMutationAwareGraphStore.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/Record.h"
#include "GraphStore/TreeShapeUtil.h"

namespace velkor::mobile::graphstore {

AsyncGraphStore::~AsyncGraphStore() = default;
AsyncMutationAwareGraphStore::~AsyncMutationAwareGraphStore() = default;
ComplicatedAsyncMutationAwareGraphStore::Expander::~Expander() {}

namespace {

using perflogger::PerfLoggerActions;
using perflogger::PerfLoggeriOSEventMarkers;

// These are positions in the two PerfLogger tables, not marker or action ids; logMarker is handed
// the looked-up entries.
constexpr size_t kStoreWriteMarker = 156;
constexpr size_t kLookupMarker = 157;
constexpr size_t kSuccessAction = 1;
constexpr size_t kFailureAction = 2;
constexpr size_t kLookupAction = 18;

// Forwards to the caller's subscription; a subscription made while the store is behind starts
// deferred.
class HealthSubscription : public GraphStore::Subscription {
 public:
  HealthSubscription(std::shared_ptr<GraphStore::Subscription> subscription,
                     bool deferInitialUpdate)
      : subscription_(std::move(subscription)), deferInitialUpdate_(deferInitialUpdate) {}

  bool isActive() const override { return subscription_->isActive(); }
  void onUpdate(const std::shared_ptr<const NodeSource>& data,
                const PublishOptions& options) override {
    subscription_->onUpdate(data, options);
  }
  // Either side can ask for deferral: the flag fixed at subscribe time, or the caller's own
  // subscription even when the queue is healthy.
  bool startsDeferred() const override {
    return deferInitialUpdate_ || subscription_->startsDeferred();
  }

 private:
  std::shared_ptr<GraphStore::Subscription> subscription_;
  bool deferInitialUpdate_;
};

// Commits and rolls back on the store's executor; answers empty stats at once and drops the
// inner handle's results.
class AsyncMutationHandle : public MutationAwareGraphStore::MutationHandle {
 public:
  // The unique handle becomes shared so that a queued commit or rollback still owns it if this
  // object is destroyed first. The queue is held weakly, so a handle kept by a caller does not
  // keep it alive.
  AsyncMutationHandle(std::unique_ptr<MutationAwareGraphStore::MutationHandle> handle,
                      std::weak_ptr<detail::InvalidatableRunnableQueue> queue)
      : handle_(std::move(handle)), queue_(std::move(queue)) {}

  GraphStore::Stats commit(const std::shared_ptr<const NodeSource>& confirmed) override {
    later(
        [confirmed](MutationAwareGraphStore::MutationHandle& handle) { handle.commit(confirmed); });
    return {};
  }
  GraphStore::Stats rollback() override {
    later([](MutationAwareGraphStore::MutationHandle& handle) { handle.rollback(); });
    return {};
  }

 private:
  // Commits and rollbacks bypass submit: they raise no depth counter, run no flush rule and log no
  // marker. With the queue gone or invalidated nothing is queued at all.
  template <class Action>
  void later(Action action) {
    auto queue = queue_.lock();
    if (!queue || queue->isInvalidated()) return;
    wemble::makeFuture()
        .via(queue->executor().get())
        .then([handle = handle_, weakQueue = queue_, action]() {
          // Invalidation can happen between queuing and running, so the check is repeated before
          // the inner handle is touched.
          auto current = weakQueue.lock();
          if (!current || current->isInvalidated()) throw InvalidatedException();
          action(*handle);
        });
  }

  std::shared_ptr<MutationAwareGraphStore::MutationHandle> handle_;
  std::weak_ptr<detail::InvalidatableRunnableQueue> queue_;
};

std::string annotation(int32_t value) { return std::to_string(static_cast<long>(value)); }

}  // namespace

int64_t ComplicatedAsyncMutationAwareGraphStore::systemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Captures the clock and the depths when the call is made, not when it runs. Callers raise their
// own counter first, so a lone publish records a cache depth of 1.
ComplicatedAsyncMutationAwareGraphStore::OperationTiming::OperationTiming(
    const ComplicatedAsyncMutationAwareGraphStore& store)
    : start_(store.clock_()),
      depthCache_(store.depthCache_.load()),
      depthSubscribe_(store.depthSubscribe_.load()),
      depthUpdate_(store.depthUpdate_.load()),
      store_(&store) {}

// Healthy means a wait of at most 500 ms, limit included, and no suspending work still queued.
// Both are read at the time of asking, so the answer can change while an operation runs; the
// writes therefore ask once and keep the result.
bool ComplicatedAsyncMutationAwareGraphStore::OperationTiming::isHealthy() const {
  return store_->clock_() - start_ <= kHealthyWaitNs && store_->suspending_.load() == 0;
}

// The marker starts at the time of the call, so its span covers the wait in the queue as well as
// the work. Nanoseconds are divided down to milliseconds: 1000000000000 becomes 1000000. Null
// stats, as for lookups and failures, leave out the observer and merge annotations.
void ComplicatedAsyncMutationAwareGraphStore::OperationTiming::logMarker(
    int32_t marker, int16_t action, const GraphStore::Stats* stats) const {
  auto* logger = store_->logger_;
  if (logger == nullptr || !logger->isMarkerOn(marker, 0)) return;
  logger->markerStart(marker, 0, start_ / 1000000);
  logger->markerAnnotate(marker, "depth_cache", annotation(depthCache_), 0);
  logger->markerAnnotate(marker, "depth_subscribe", annotation(depthSubscribe_), 0);
  logger->markerAnnotate(marker, "depth_update", annotation(depthUpdate_), 0);
  if (stats != nullptr) {
    logger->markerAnnotate(marker, "matched_observers", annotation(stats->matchedObservers), 0);
    logger->markerAnnotate(marker, "notified_observers", annotation(stats->notifiedObservers), 0);
    logger->markerAnnotate(marker, "primary_keys_changed", annotation(stats->primaryKeysChanged),
                           0);
    logger->markerAnnotate(marker, "merge_time_ms",
                           annotation(static_cast<int32_t>(stats->mergeTimeMs)), 0);
    logger->markerAnnotate(marker, "total_observers", annotation(stats->totalObservers), 0);
  }
  logger->markerEnd(marker, 0, action, store_->clock_() / 1000000);
}

ComplicatedAsyncMutationAwareGraphStore::ComplicatedAsyncMutationAwareGraphStore(
    perflogger::QuickPerformanceLoggerBase* logger,
    std::vector<std::shared_ptr<Expander>> expanders, Clock clock)
    : logger_(logger), expanders_(std::move(expanders)), clock_(std::move(clock)) {}

// The queue is null until make() sets it. Setting the flag makes tasks that are still queued throw
// InvalidatedException instead of running their bodies.
ComplicatedAsyncMutationAwareGraphStore::~ComplicatedAsyncMutationAwareGraphStore() {
  if (queue_) queue_->invalidate();
}

std::shared_ptr<ComplicatedAsyncMutationAwareGraphStore>
ComplicatedAsyncMutationAwareGraphStore::make(
    const std::shared_ptr<omnil::executor::SerialExecutor>& executor,
    std::function<std::shared_ptr<MutationAwareGraphStore>()> factory,
    perflogger::QuickPerformanceLoggerBase* logger,
    std::vector<std::shared_ptr<Expander>> expanders, Clock clock) {
  std::shared_ptr<ComplicatedAsyncMutationAwareGraphStore> store(
      new ComplicatedAsyncMutationAwareGraphStore(logger, std::move(expanders), std::move(clock)));
  // The queue belongs to the store, so its callback may hold the store only weakly; a strong
  // pointer would form a cycle and neither would be freed.
  std::weak_ptr<ComplicatedAsyncMutationAwareGraphStore> weakStore = store;
  store->queue_ = std::make_shared<detail::InvalidatableRunnableQueue>(executor, [weakStore] {
    auto locked = weakStore.lock();
    if (locked && locked->inner_) locked->inner_->flush();
  });
  // Queued before the store is handed out, so on a serial executor it precedes whatever a caller
  // can submit. If the factory throws, inner_ stays null and later operations fail in inner().
  store->submit<wemble::Unit>([factory = std::move(factory)](auto& self) {
    self.inner_ = factory();
    return wemble::Unit{};
  });
  return store;
}

// Tasks capture the store and queue weakly, so pending work does not prolong the store's life.
// What the body throws becomes the failure of the returned future.
template <class R, class Body>
wemble::Future<R> ComplicatedAsyncMutationAwareGraphStore::submit(Body body) {
  std::weak_ptr<ComplicatedAsyncMutationAwareGraphStore> weakStore = weak_from_this();
  std::weak_ptr<detail::InvalidatableRunnableQueue> weakQueue = queue_;
  if (queue_->isInvalidated()) {
    return wemble::makeFuture<R>(wemble::exception_wrapper(InvalidatedException()));
  }
  return wemble::makeFuture()
      .via(queue_->executor().get())
      .then([weakStore, weakQueue, body = std::move(body)]() mutable -> R {
        auto queue = weakQueue.lock();
        if (!queue || queue->isInvalidated()) throw InvalidatedException();
        // The locked pointer keeps the store alive while the body runs, which also keeps the raw
        // store_ pointer inside OperationTiming valid.
        auto store = weakStore.lock();
        if (!store) throw InvalidatedException();
        return body(*store);
      });
}

MutationAwareGraphStore& ComplicatedAsyncMutationAwareGraphStore::inner() {
  if (!inner_) throw Exception("graph store not initialized");
  return *inner_;
}

// Writes count in depthCache_, lookups in depthUpdate_ and subscribes in depthSubscribe_. Prunes
// and drain passes are not counted, so a waiting drain neither holds back a flush nor yields to
// itself.
uint32_t ComplicatedAsyncMutationAwareGraphStore::queuedDepth() const {
  return depthUpdate_.load() + depthSubscribe_.load() + depthCache_.load();
}

wemble::Future<GraphStore::Stats> ComplicatedAsyncMutationAwareGraphStore::publish(
    const std::vector<std::shared_ptr<const NodeSource>>& sources, const PublishOptions& options) {
  // A publish with deferNotifications set is treated as priority work: while it waits, suspending_
  // makes earlier writes unhealthy and holds the drain back.
  bool priority = options.deferNotifications;
  ++depthCache_;
  if (priority) ++suspending_;
  OperationTiming timing(*this);
  return submit<GraphStore::Stats>([sources, options, timing](auto& self) {
    --self.depthCache_;
    // Lowered before publishBody asks for health, so a priority publish does not count itself as a
    // reason to be behind.
    if (options.deferNotifications) --self.suspending_;
    return self.publishBody(sources, options, timing);
  });
}

GraphStore::Stats ComplicatedAsyncMutationAwareGraphStore::publishBody(
    const std::vector<std::shared_ptr<const NodeSource>>& sources, const PublishOptions& options,
    const OperationTiming& timing) {
  MutationAwareGraphStore& store = inner();
  // Decided before the expanders run, so the time they take does not count as waiting.
  bool healthy = timing.isHealthy();
  nodestore::MergingNodeSourceBuilder builder;
  for (const auto& source : sources) {
    if (source) builder.merge(*source);
  }
  return reportedWrite<GraphStore::Stats>(healthy, timing, [&] {
    // Each expander sees the sources plus what earlier expanders added. They run inside the
    // reported write, so one that throws is logged as a failed write.
    for (const auto& expander : expanders_) {
      auto extra = expander->expand(*builder.snapshot(), store);
      if (extra) builder.merge(*extra);
    }
    PublishOptions innerOptions;
    innerOptions.source = options.source;
    // Priority publishes notify at once even when the queue is behind; others defer exactly when
    // unhealthy. The caller's replace option is not passed on.
    innerOptions.deferNotifications = options.deferNotifications ? false : !healthy;
    innerOptions.replace = false;
    return store.publish(*builder.snapshot(), innerOptions);
  });
}

wemble::Future<std::shared_ptr<Tree>> ComplicatedAsyncMutationAwareGraphStore::lookup(
    const std::shared_ptr<Tree>& tree) {
  ++depthUpdate_;
  OperationTiming timing(*this);
  return submit<std::shared_ptr<Tree>>([tree, timing](auto& self) {
    --self.depthUpdate_;
    std::shared_ptr<Tree> result = self.inner().lookupTree(*tree);
    // Reached only when the lookup succeeds; one that throws leaves no marker.
    timing.logMarker(PerfLoggeriOSEventMarkers[kLookupMarker], PerfLoggerActions[kLookupAction],
                     nullptr);
    return result;
  });
}

wemble::Future<std::unique_ptr<ServiceToken>> ComplicatedAsyncMutationAwareGraphStore::subscribe(
    const std::shared_ptr<Tree>& tree,
    const std::shared_ptr<GraphStore::Subscription>& subscription) {
  ++depthSubscribe_;
  OperationTiming timing(*this);
  return submit<std::unique_ptr<ServiceToken>>([tree, subscription, timing](auto& self) {
    --self.depthSubscribe_;
    MutationAwareGraphStore& store = self.inner();
    // A lookup of a record that neither the store nor the query holds gives a tree without one.
    if (!tree || !tree->record()) throw Exception("cannot subscribe to a tree without a record");
    auto wrapper = std::make_shared<HealthSubscription>(subscription, !timing.isHealthy());
    const auto& record = tree->record();
    // The inner call takes the source by reference, so a tree without one is given the shared
    // empty store.
    const NodeSource& source =
        tree->source() ? *tree->source() : *nodestore::EmptyNodeStore::instance();
    // A record with a primary key is subscribed through its node key; one without has no key to
    // use, so the record itself serves as the root.
    if (record->hasPrimaryKey()) {
      return store.subscribe(record->nodeKeyValue(), source, tree->shape(), wrapper);
    }
    return store.subscribe(record, source, tree->shape(), wrapper);
  });
}

wemble::Future<wemble::Unit> ComplicatedAsyncMutationAwareGraphStore::pruneSubscriptions() {
  return submit<wemble::Unit>([](auto& self) {
    self.inner().pruneSubscriptions();
    return wemble::Unit{};
  });
}

wemble::Future<AsyncMutationAwareGraphStore::MutationResult>
ComplicatedAsyncMutationAwareGraphStore::applyOptimisticMutation(
    std::function<Fragment(Fragment)> mutation, const NodeKey& key,
    const std::shared_ptr<TreeShape>& shape, const MutationOptions& options) {
  // Raised in the calling thread, so a mutation affects the health of writes ahead of it from the
  // moment it is requested.
  ++suspending_;
  ++depthCache_;
  OperationTiming timing(*this);
  return submit<MutationResult>([mutation, key, shape, options, timing](auto& self) {
    --self.suspending_;
    --self.depthCache_;
    return self.mutationBody(mutation, key, shape, options, timing);
  });
}

AsyncMutationAwareGraphStore::MutationResult ComplicatedAsyncMutationAwareGraphStore::mutationBody(
    const std::function<Fragment(Fragment)>& mutation, const NodeKey& key,
    const std::shared_ptr<TreeShape>& shape, const MutationOptions& options,
    const OperationTiming& timing) {
  MutationAwareGraphStore& store = inner();
  bool healthy = timing.isHealthy();
  // The empty shape makes this a mere existence check. A key that is not stored ends here with
  // empty stats and a null handle, before any flush, marker or drain.
  auto existing =
      store.lookup(key, TreeShapeUtil::emptyShape(), *nodestore::EmptyNodeStore::instance());
  if (!existing || existing->size() == 0) return MutationResult(GraphStore::Stats(), nullptr);

  MutationOptions innerOptions;
  innerOptions.source = options.source;
  // Health alone decides deferral, and replace is fixed to true; the caller's values for both are
  // ignored.
  innerOptions.deferNotifications = !healthy;
  innerOptions.replace = true;
  innerOptions.mutationId = options.mutationId;
  MutationResult result = reportedWrite<MutationResult>(healthy, timing, [&] {
    return store.applyOptimisticMutation(mutation, key, shape, innerOptions);
  });
  if (result.second) {
    // The wrapper sends commit and rollback back through the executor, so callers can use it from
    // their own thread without touching the inner store there.
    result.second = std::make_unique<AsyncMutationHandle>(std::move(result.second), queue_);
  }
  return result;
}

// These overloads let reportedWrite read the stats of either result type by reference, without
// copying or moving the handle.
static const GraphStore::Stats& statsOf(const GraphStore::Stats& stats) { return stats; }
static const GraphStore::Stats& statsOf(
    const AsyncMutationAwareGraphStore::MutationResult& result) {
  return result.first;
}

template <class R, class Write>
R ComplicatedAsyncMutationAwareGraphStore::reportedWrite(bool healthy,
                                                         const OperationTiming& timing,
                                                         Write write) {
  // The optional lets the result outlive the try block, so an exception from the flush or the
  // logging after a successful write is not handled as a failed write.
  std::optional<R> result;
  try {
    result.emplace(write());
  } catch (...) {
    afterWrite(healthy);
    timing.logMarker(PerfLoggeriOSEventMarkers[kStoreWriteMarker],
                     PerfLoggerActions[kFailureAction], nullptr);
    throw;
  }
  afterWrite(healthy);
  timing.logMarker(PerfLoggeriOSEventMarkers[kStoreWriteMarker], PerfLoggerActions[kSuccessAction],
                   &statsOf(*result));
  return std::move(*result);
}

// Flushes at once when nothing counted is waiting, otherwise puts it off a limited number of
// times. Under constant load the counter climbs from 0 to 16 over sixteen skipped writes; the
// seventeenth finds 16 > 15, flushes and starts again from 0.
void ComplicatedAsyncMutationAwareGraphStore::afterWrite(bool healthy) {
  if (flushDeferrals_ > kMaxFlushDeferrals) {
    flushDeferrals_ = 0;
    inner().flush();
  } else if (queuedDepth() != 0) {
    ++flushDeferrals_;
  } else {
    flushDeferrals_ = 0;
    inner().flush();
  }
  if (!healthy) startDrain();
}

void ComplicatedAsyncMutationAwareGraphStore::startDrain() {
  bool expected = false;
  // Lets one drain exist at a time; the flag stays set across all its passes until a slice comes
  // back short.
  if (!drainScheduled_.compare_exchange_strong(expected, true)) return;
  OperationTiming timing(*this);
  submit<wemble::Unit>([timing](auto& self) {
    self.drainPass(kDrainRetries, timing);
    return wemble::Unit{};
  });
}

// Each pass yields, delivers one slice or finishes. A full slice of 32 suggests more is waiting
// and queues another pass, while any other count, such as 31, ends the drain. Yielding for a late
// queue is limited to 32 passes, but while suspending work is pending no slice is delivered, even
// with no retries left.
void ComplicatedAsyncMutationAwareGraphStore::drainPass(int retries, OperationTiming timing) {
  if (suspending_.load() == 0) {
    if (retries != 0 && queuedDepth() != 0 && !timing.isHealthy()) {
      --retries;
    } else {
      GraphStore::Stats stats = inner().flushDeferred(kDrainSlice);
      if (stats.matchedObservers != static_cast<int>(kDrainSlice)) {
        drainScheduled_.store(false);
        return;
      }
    }
  } else if (retries != 0) {
    --retries;
  }
  // A new timing makes the next pass measure its own wait, and resubmitting places it behind work
  // already queued.
  OperationTiming next(*this);
  submit<wemble::Unit>([retries, next](auto& self) {
    self.drainPass(retries, next);
    return wemble::Unit{};
  });
}

}  // namespace velkor::mobile::graphstore
