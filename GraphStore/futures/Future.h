// Promises and futures of the graph data client. A promise fulfils one shared state; its future
// takes one continuation with `then` or `onError`, run inline on the completing thread or on
// the executor that `via` named. Errors travel as exception holders, never out of a continuation.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "GraphStore/futures/Core.h"
#include "GraphStore/futures/FutureException.h"
#include "GraphStore/futures/Try.h"
#include "wemble/Executor.h"

namespace wemble {

template <class T>
class Future;

template <class T>
class Promise {
 public:
  Promise() : core_(new detail::Core<T>()) {}
  Promise(Promise&& other) noexcept
      : retrieved_(std::exchange(other.retrieved_, false)),
        core_(std::exchange(other.core_, nullptr)) {}
  Promise& operator=(Promise&& other) noexcept {
    if (this != &other) {
      detach();
      retrieved_ = std::exchange(other.retrieved_, false);
      core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }
  Promise(const Promise&) = delete;
  Promise& operator=(const Promise&) = delete;
  ~Promise() { detach(); }

  // FutureAlreadyRetrieved on the second call.
  Future<T> getFuture() {
    throwIfNoState();
    if (retrieved_) throw FutureAlreadyRetrieved();
    retrieved_ = true;
    return Future<T>(core_);
  }

  void setTry(Try<T>&& result) {
    throwIfFulfilled();
    core_->setResult(std::move(result));
  }
  template <class M>
  void setValue(M&& value) {
    setTry(Try<T>(T(std::forward<M>(value))));
  }
  template <class U = T, class = std::enable_if_t<std::is_same_v<U, Unit>>>
  void setValue() {
    setTry(Try<T>(Unit{}));
  }
  void setException(exception_wrapper error) { setTry(Try<T>(std::move(error))); }
  template <class F>
  void setWith(F&& func) {
    throwIfFulfilled();
    setTry(makeTryWith(std::forward<F>(func)));
  }

  bool isFulfilled() const { return core_ == nullptr || core_->hasResult(); }

 private:
  template <class>
  friend class Future;

  void throwIfNoState() const {
    if (core_ == nullptr) throw NoState();
  }
  void throwIfFulfilled() const {
    throwIfNoState();
    if (core_->hasResult()) throw PromiseAlreadySatisfied();
  }
  void detach() {
    if (core_ == nullptr) return;
    if (!retrieved_) core_->detachFuture();
    core_->detachPromise();
    core_ = nullptr;
  }

  bool retrieved_ = false;
  detail::Core<T>* core_;
};

namespace detail {

// The continuation and the promise it fulfils. Discarded unrun, it destroys the continuation
// first and then the promise, whose future thereby fails with BrokenPromise.
template <class T, class F>
class CoreCallbackState {
 public:
  CoreCallbackState(Promise<T>&& promise, F&& func)
      : promise_(std::move(promise)), func_(std::in_place, std::move(func)) {}
  CoreCallbackState(CoreCallbackState&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : promise_(std::move(other.promise_)) {
    if (other.func_) {
      func_.emplace(std::move(*other.func_));
      other.func_.reset();
    }
  }
  CoreCallbackState& operator=(CoreCallbackState&&) = delete;
  ~CoreCallbackState() = default;  // func_, declared after promise_, dies first

  template <class... A>
  decltype(auto) invoke(A&&... args) {
    return (*func_)(std::forward<A>(args)...);
  }
  void setTry(Try<T>&& result) { stealPromise().setTry(std::move(result)); }

 private:
  Promise<T> stealPromise() {
    func_.reset();
    return std::move(promise_);
  }

  Promise<T> promise_;
  std::optional<F> func_;
};

template <class T, class F>
constexpr bool takesTry() {
  return std::is_invocable_v<F, Try<T>&&>;
}

template <class T>
struct Tag {
  using type = T;
};

template <class T, class F>
auto thenResultTag() {
  if constexpr (takesTry<T, F>()) {
    return Tag<std::invoke_result_t<F, Try<T>&&>>();
  } else if constexpr (std::is_same_v<T, Unit> && std::is_invocable_v<F>) {
    return Tag<std::invoke_result_t<F>>();
  } else {
    return Tag<std::invoke_result_t<F, T&&>>();
  }
}

template <class T, class F>
using then_result_t = lift_unit_t<typename decltype(thenResultTag<T, F>())::type>;

}  // namespace detail

template <class T>
class Future {
 public:
  using value_type = T;

  Future(Future&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
  Future& operator=(Future&& other) noexcept {
    if (this != &other) {
      detach();
      core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }
  Future(const Future&) = delete;
  Future& operator=(const Future&) = delete;
  // Does not cancel: a continuation already attached still runs.
  ~Future() { detach(); }

  bool valid() const noexcept { return core_ != nullptr; }
  void throwIfInvalid() const {
    if (core_ == nullptr) throw NoState();
  }
  bool isReady() const {
    throwIfInvalid();
    return core_->hasResult();
  }

  // Continuations attached from here on run on `executor` (not owned; it must outlive them).
  Future via(Executor* executor, int8_t priority = Executor::MID_PRI) && {
    throwIfInvalid();
    core_->setExecutor(executor, priority);
    return std::move(*this);
  }

  // `func` takes the value (nothing for Unit), or the result holder. A value-taking `func` is
  // skipped for an exception, which passes to the returned future.
  template <class F>
  Future<detail::then_result_t<T, std::decay_t<F>>> then(F&& func) {
    using D = std::decay_t<F>;
    using B = detail::then_result_t<T, D>;
    throwIfInvalid();
    Promise<B> promise = chainedPromise<B>();
    Future<B> next = promise.getFuture();
    next.core_->setExecutorNoLock(core_->getExecutor(), 0);
    core_->setCallback(
        [state = detail::CoreCallbackState<B, D>(std::move(promise), D(std::forward<F>(func)))](
            Try<T>&& result) mutable {
          if constexpr (detail::takesTry<T, D>()) {
            state.setTry(makeTryWith([&] { return state.invoke(std::move(result)); }));
          } else if (result.hasException()) {
            state.setTry(Try<B>(std::move(result).exception()));
          } else if constexpr (std::is_same_v<T, Unit> && std::is_invocable_v<D>) {
            state.setTry(makeTryWith([&] {
              result.throwIfFailed();
              return state.invoke();
            }));
          } else {
            state.setTry(makeTryWith([&] { return state.invoke(std::move(result).value()); }));
          }
        });
    return next;
  }

  // `func(const std::exception&)` replaces a std::exception failure with a value; values and
  // other exceptions pass unchanged. The returned future names no executor of its own.
  template <class F>
  Future<T> onError(F&& func) {
    using D = std::decay_t<F>;
    throwIfInvalid();
    Promise<T> promise = chainedPromise<T>();
    Future<T> next = promise.getFuture();
    core_->setCallback(
        [state = detail::CoreCallbackState<T, D>(std::move(promise), D(std::forward<F>(func)))](
            Try<T>&& result) mutable {
          const std::exception* error =
              result.hasException() ? result.exception().get_exception() : nullptr;
          if (error != nullptr) {
            state.setTry(makeTryWith([&] { return state.invoke(*error); }));
          } else {
            state.setTry(std::move(result));
          }
        });
    return next;
  }

 private:
  template <class>
  friend class Promise;
  template <class>
  friend class Future;

  explicit Future(detail::Core<T>* core) : core_(core) {}

  template <class B>
  Promise<B> chainedPromise() {
    Promise<B> promise;
    if (core_->hasInterruptHandler()) {
      promise.core_->setInterruptHandlerNoLock(core_->getInterruptHandler());
    }
    return promise;
  }

  void detach() {
    if (core_ == nullptr) return;
    core_->detachFuture();
    core_ = nullptr;
  }

  detail::Core<T>* core_;
};

template <class T>
Future<std::decay_t<T>> makeFuture(T&& value) {
  Promise<std::decay_t<T>> promise;
  promise.setValue(std::forward<T>(value));
  return promise.getFuture();
}

inline Future<Unit> makeFuture() { return makeFuture(Unit{}); }

template <class T>
Future<T> makeFuture(exception_wrapper error) {
  Promise<T> promise;
  promise.setException(std::move(error));
  return promise.getFuture();
}

template <class T>
Future<T> makeFuture(Try<T>&& result) {
  Promise<T> promise;
  promise.setTry(std::move(result));
  return promise.getFuture();
}

}  // namespace wemble
