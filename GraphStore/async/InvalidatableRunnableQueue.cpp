/*
 * Hands the invalidation callback to the executor at most once, whether invalidate() is called
 * directly or by the destructor.
 */
#include "GraphStore/async/InvalidatableRunnableQueue.h"

#include <utility>

namespace velkor::mobile::graphstore::detail {

InvalidatableRunnableQueue::InvalidatableRunnableQueue(
    std::shared_ptr<omnil::executor::SerialExecutor> executor,
    wemble::Function<void()> onInvalidate)
    : executor_(std::move(executor)), onInvalidate_(std::move(onInvalidate)) {}

InvalidatableRunnableQueue::~InvalidatableRunnableQueue() { invalidate(); }

wemble::Future<wemble::Unit> InvalidatableRunnableQueue::invalidate() {
  bool expected = false;
  if (invalidated_.compare_exchange_strong(expected, true) && onInvalidate_) {
    // The callback is moved into the task, which therefore needs nothing from this object and may
    // run after its destruction.
    return wemble::makeFuture()
        .via(executor_.get())
        .then([callback = std::move(onInvalidate_)]() mutable { callback(); });
  }
  return wemble::makeFuture().via(executor_.get());
}

}  // namespace velkor::mobile::graphstore::detail
