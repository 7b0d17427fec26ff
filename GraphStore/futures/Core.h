// The shared state between one promise and one future: the result, the one continuation, and a
// small state machine that makes exactly one side dispatch the continuation, inline or through
// the executor that `via` named. It lives while the promise, the future or a pending run holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "GraphStore/futures/MicroSpinLock.h"
#include "GraphStore/futures/Try.h"
#include "wemble/Executor.h"
#include "wemble/Function.h"
#include "wemble/RequestContext.h"

namespace wemble::detail {

// A state moves from Start to OnlyResult or OnlyCallback, whichever side arrives first, then to
// Armed once both are in, and to Done when one thread has claimed the dispatch. It never moves
// back.
enum class State : uint8_t { Start = 0, OnlyResult = 1, OnlyCallback = 2, Armed = 3, Done = 4 };

template <class T>
class Core {
 public:
  Core() {
    fsmLock_.init();
    interruptLock_.init();
    executorLock_.init();
  }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  State state() const noexcept { return state_.load(); }

  // OnlyCallback is left out because no result is stored there. Done still counts although the
  // continuation has taken the value, so a fulfilled promise stays fulfilled.
  bool hasResult() const noexcept {
    State s = state();
    return s == State::OnlyResult || s == State::Armed || s == State::Done;
  }

  // A failed step means the other side changed the state after it was read, so the loop reads
  // again. For example, Start is read, a callback lands first, the step from Start fails, and the
  // next pass goes from OnlyCallback to Armed and dispatches.
  void setResult(Try<T>&& result) {
    for (;;) {
      switch (state()) {
        case State::Start:
          if (step(State::Start, State::OnlyResult, [&] { result_ = std::move(result); })) return;
          break;
        case State::OnlyCallback:
          if (step(State::OnlyCallback, State::Armed, [&] { result_ = std::move(result); })) {
            maybeCallback();
            return;
          }
          break;
        default:
          throw std::logic_error("setResult called twice");
      }
    }
  }

  template <class F>
  void setCallback(F&& func) {
    // Runs only inside a step that succeeds, so a lost race leaves func unmoved for the next pass.
    // The request context is the one current at attachment, not at completion.
    auto store = [&] {
      context_ = RequestContext::saveContext();
      callback_ = std::forward<F>(func);
    };
    for (;;) {
      switch (state()) {
        case State::Start:
          if (step(State::Start, State::OnlyCallback, store)) return;
          break;
        case State::OnlyResult:
          if (step(State::OnlyResult, State::Armed, store)) {
            maybeCallback();
            return;
          }
          break;
        default:
          throw std::logic_error("setCallback called twice");
      }
    }
  }

  void setExecutor(Executor* executor, int8_t priority) {
    std::lock_guard<MicroSpinLock> guard(executorLock_);
    executor_ = executor;
    priority_ = priority;
  }
  // For a state that nobody else holds yet.
  void setExecutorNoLock(Executor* executor, int8_t priority) {
    executor_ = executor;
    priority_ = priority;
  }
  Executor* getExecutor() const { return executor_; }

  bool hasInterruptHandler() const { return interruptHandlerSet_.load(); }
  // Returns a copy made under the lock, so the caller can use it after the lock is released.
  std::function<void(const exception_wrapper&)> getInterruptHandler() {
    std::lock_guard<MicroSpinLock> guard(interruptLock_);
    return interruptHandler_;
  }
  void setInterruptHandlerNoLock(std::function<void(const exception_wrapper&)> handler) {
    interruptHandlerSet_.store(true);
    interruptHandler_ = std::move(handler);
  }

  // The future side goes away: a result and a callback that wait for it now meet.
  void detachFuture() {
    active_.store(true);
    maybeCallback();
    detachOne();
  }

  // The promise side goes away; without a result the future fails with BrokenPromise.
  void detachPromise() {
    // The promise's own hold is given up only after setResult, which may run the continuation
    // inline on this core.
    if (!hasResult()) {
      setResult(Try<T>(make_exception_wrapper<BrokenPromise>(BrokenPromise::forType<T>())));
    }
    detachOne();
  }

 private:
  // One pending run's hold on the state and on its callback.
  class CallbackReference {
   public:
    // Adds nothing to the counters: doCallback must have counted this reference in both
    // beforehand.
    explicit CallbackReference(Core* core) noexcept : core_(core) {}
    CallbackReference(CallbackReference&& other) noexcept
        : core_(std::exchange(other.core_, nullptr)) {}
    CallbackReference& operator=(CallbackReference&&) = delete;
    ~CallbackReference() {
      if (core_ == nullptr) return;
      // The callback goes first, because detachOne may delete the core.
      core_->derefCallback();
      core_->detachOne();
    }
    Core* core() const noexcept { return core_; }

   private:
    Core* core_;
  };

  // Compares and changes the state under one lock. The action runs before the new state is stored,
  // so whoever reads that state finds the result or callback already in place.
  template <class Action>
  bool step(State from, State to, Action&& action) {
    std::lock_guard<MicroSpinLock> guard(fsmLock_);
    if (state_.load() != from) return false;
    action();
    state_.store(to);
    return true;
  }

  void maybeCallback() {
    if (state() == State::Armed && active_.load()) {
      // Several callers can see Armed at once, but only one wins the step to Done. The
      // continuation starts after the step has released fsmLock_, so it may use this core again.
      if (step(State::Armed, State::Done, [] {})) doCallback();
    }
  }

  void doCallback() {
    Executor* executor;
    int8_t priority;
    {
      std::lock_guard<MicroSpinLock> guard(executorLock_);
      executor = executor_;
      priority = priority_;
    }
    if (executor != nullptr) {
      // One hold is for the task and one for this scope. If add throws and destroys the task, the
      // scope's hold still keeps the core and callback_ alive for the catch block.
      attached_ += 2;
      callbackReferences_ += 2;
      CallbackReference scopeReference(this);
      CallbackReference taskReference(this);
      try {
        Function<void()> task = [reference = std::move(taskReference)]() mutable {
          // Moving the reference into a local releases the callback when the run ends, not when
          // the executor destroys the task object. A task destroyed unrun releases it through its
          // capture instead.
          CallbackReference held(std::move(reference));
          Core* core = held.core();
          RequestContextScopeGuard contextGuard(core->context_);
          core->callback_(std::move(*core->result_));
        };
        if (executor->getNumPriorities() == 1) {
          executor->add(std::move(task));
        } else {
          executor->addWithPriority(std::move(task), priority);
        }
      } catch (...) {
        // The continuation receives the executor's error in place of the original result, and runs
        // on this thread.
        result_ = Try<T>(currentException());
        RequestContextScopeGuard contextGuard(context_);
        callback_(std::move(*result_));
      }
    } else {
      attached_ += 1;
      // Declared before the context guard and so destroyed after it: the old context returns
      // first, then the callback is dropped, then the hold, which may delete this core.
      struct Release {
        Core* core;
        ~Release() {
          core->callback_ = nullptr;
          core->detachOne();
        }
      } release{this};
      RequestContextScopeGuard contextGuard(context_);
      callback_(std::move(*result_));
    }
  }

  void derefCallback() {
    if (--callbackReferences_ == 0) callback_ = nullptr;
  }

  void detachOne() {
    if (--attached_ == 0) delete this;
  }

  Function<void(Try<T>&&)> callback_;
  std::optional<Try<T>> result_;
  std::atomic<State> state_{State::Start};
  MicroSpinLock fsmLock_;
  // Starts with one hold for the promise and one for the future. A promise whose future was never
  // retrieved gives up both.
  std::atomic<uint8_t> attached_{2};
  std::atomic<uint8_t> callbackReferences_{0};
  std::atomic<bool> active_{true};
  std::atomic<bool> interruptHandlerSet_{false};
  MicroSpinLock interruptLock_;
  MicroSpinLock executorLock_;
  int8_t priority_ = -1;
  Executor* executor_ = nullptr;
  std::shared_ptr<RequestContext> context_;
  std::unique_ptr<exception_wrapper> interrupt_;
  std::function<void(const exception_wrapper&)> interruptHandler_;
};

}  // namespace wemble::detail
