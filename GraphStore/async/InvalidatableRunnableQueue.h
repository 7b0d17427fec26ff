// The serial executor of an asynchronous store with an invalidation flag: queued work checks the
// flag when it runs and fails as invalidated once its owner has gone.
#pragma once

#include <atomic>
#include <memory>

#include <omnil/executor/SerialExecutor.h>

#include "GraphStore/async/GraphAsyncExport.h"
#include "GraphStore/futures/Future.h"
#include "wemble/Function.h"

namespace velkor::mobile::graphstore::detail {

class GRAPHASYNC_EXPORT InvalidatableRunnableQueue
    : public std::enable_shared_from_this<InvalidatableRunnableQueue> {
 public:
  // `onInvalidate` runs once, on the executor, after the first invalidate().
  InvalidatableRunnableQueue(std::shared_ptr<omnil::executor::SerialExecutor> executor,
                             wemble::Function<void()> onInvalidate);
  ~InvalidatableRunnableQueue();
  InvalidatableRunnableQueue(const InvalidatableRunnableQueue&) = delete;
  InvalidatableRunnableQueue& operator=(const InvalidatableRunnableQueue&) = delete;

  bool isInvalidated() const { return invalidated_.load(); }
  // Marks the queue invalidated; completes on the executor, after the invalidation callback.
  wemble::Future<wemble::Unit> invalidate();

  const std::shared_ptr<omnil::executor::SerialExecutor>& executor() const { return executor_; }

 private:
  std::shared_ptr<omnil::executor::SerialExecutor> executor_;
  std::atomic<bool> invalidated_{false};
  wemble::Function<void()> onInvalidate_;
};

}  // namespace velkor::mobile::graphstore::detail
