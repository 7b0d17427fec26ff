// The asynchronous mutation-aware store: one mutation-aware store behind one serial executor.
// It measures how far the executor is behind, defers observer notifications while it is and
// drains them later in slices, batches write-buffer flushes, and reports to a performance logger.
// At teardown every operation that has not run yet fails with InvalidatedException.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <omnil/executor/SerialExecutor.h>
#include <perflogger/QuickPerformanceLoggerBase.h>

#include "GraphStore/async/AsyncGraphStore.h"
#include "GraphStore/async/GraphAsyncExport.h"
#include "GraphStore/async/InvalidatableRunnableQueue.h"
#include "GraphStore/async/InvalidatedException.h"

namespace velkor::mobile::graphstore {

class GRAPHASYNC_EXPORT ComplicatedAsyncMutationAwareGraphStore
    : public AsyncMutationAwareGraphStore,
      public std::enable_shared_from_this<ComplicatedAsyncMutationAwareGraphStore> {
 public:
  // Adds records to every publish, given what the publish holds so far.
  class GRAPHASYNC_EXPORT Expander {
   public:
    virtual ~Expander();
    // Null when there is nothing to add.
    virtual std::shared_ptr<const NodeSource> expand(const NodeSource& snapshot,
                                                     MutationAwareGraphStore& store) = 0;
  };

  // Nanoseconds since the epoch of the system clock.
  using Clock = std::function<int64_t()>;
  static int64_t systemNow();

  // The inner store is made by `factory` on the executor, before any later operation runs.
  // `logger` may be null and must outlive the store.
  static std::shared_ptr<ComplicatedAsyncMutationAwareGraphStore> make(
      const std::shared_ptr<omnil::executor::SerialExecutor>& executor,
      std::function<std::shared_ptr<MutationAwareGraphStore>()> factory,
      perflogger::QuickPerformanceLoggerBase* logger,
      std::vector<std::shared_ptr<Expander>> expanders, Clock clock = &systemNow);

  ~ComplicatedAsyncMutationAwareGraphStore() override;

  wemble::Future<GraphStore::Stats> publish(
      const std::vector<std::shared_ptr<const NodeSource>>& sources,
      const PublishOptions& options) override;
  wemble::Future<std::shared_ptr<Tree>> lookup(const std::shared_ptr<Tree>& tree) override;
  wemble::Future<std::unique_ptr<ServiceToken>> subscribe(
      const std::shared_ptr<Tree>& tree,
      const std::shared_ptr<GraphStore::Subscription>& subscription) override;
  wemble::Future<wemble::Unit> pruneSubscriptions() override;
  wemble::Future<MutationResult> applyOptimisticMutation(std::function<Fragment(Fragment)> mutation,
                                                         const NodeKey& key,
                                                         const std::shared_ptr<TreeShape>& shape,
                                                         const MutationOptions& options) override;

  // Operations that wait longer than this in the queue are unhealthy.
  static constexpr int64_t kHealthyWaitNs = 500000000;
  // Deferred notifications delivered per drain pass, and the passes a drain yields to load.
  static constexpr unsigned kDrainSlice = 32;
  static constexpr int kDrainRetries = 32;
  // Writes in a row that may skip the inner store's flush while work is queued.
  static constexpr uint32_t kMaxFlushDeferrals = 15;

 private:
  class OperationTiming {
   public:
    explicit OperationTiming(const ComplicatedAsyncMutationAwareGraphStore& store);
    bool isHealthy() const;
    void logMarker(int32_t marker, int16_t action, const GraphStore::Stats* stats) const;

   private:
    int64_t start_;
    uint32_t depthCache_;
    uint32_t depthSubscribe_;
    uint32_t depthUpdate_;
    const ComplicatedAsyncMutationAwareGraphStore* store_;
  };

  ComplicatedAsyncMutationAwareGraphStore(perflogger::QuickPerformanceLoggerBase* logger,
                                          std::vector<std::shared_ptr<Expander>> expanders,
                                          Clock clock);

  // Runs body(store) on the executor unless the queue is invalidated or the store gone by then.
  template <class R, class Body>
  wemble::Future<R> submit(Body body);

  MutationAwareGraphStore& inner();
  uint32_t queuedDepth() const;
  GraphStore::Stats publishBody(const std::vector<std::shared_ptr<const NodeSource>>& sources,
                                const PublishOptions& options, const OperationTiming& timing);
  MutationResult mutationBody(const std::function<Fragment(Fragment)>& mutation, const NodeKey& key,
                              const std::shared_ptr<TreeShape>& shape,
                              const MutationOptions& options, const OperationTiming& timing);
  // Runs a publish or mutation, then the flush rule and the report of its outcome.
  template <class R, class Write>
  R reportedWrite(bool healthy, const OperationTiming& timing, Write write);
  void afterWrite(bool healthy);
  void startDrain();
  void drainPass(int retries, OperationTiming timing);

  std::shared_ptr<detail::InvalidatableRunnableQueue> queue_;
  std::shared_ptr<MutationAwareGraphStore> inner_;
  std::atomic<uint32_t> depthCache_{0};
  std::atomic<uint32_t> depthSubscribe_{0};
  std::atomic<uint32_t> depthUpdate_{0};
  std::atomic<uint32_t> suspending_{0};
  uint32_t flushDeferrals_ = 0;
  std::atomic<bool> drainScheduled_{false};
  perflogger::QuickPerformanceLoggerBase* logger_;
  std::vector<std::shared_ptr<Expander>> expanders_;
  Clock clock_;
};

}  // namespace velkor::mobile::graphstore
