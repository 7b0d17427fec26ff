// The futures of the key-value store: one callback per future, given a std::future of the
// value, run on the future's executor when it has one, else inline on the completing thread.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "packvault/PackvaultExport.h"
#include "wemble/Executor.h"

namespace velkor::mobile::omnil::packvault {

class PACKVAULT_EXPORT FutureError : public std::logic_error {
 public:
  enum Code { kNoState = 1, kCallbackSet = 2, kCallbackSetTwice = 3, kInvalidState = 4 };
  explicit FutureError(int code);
  ~FutureError() override;
  int code() const { return code_; }

 private:
  int code_;
};

namespace detail {
// Logs a std::exception escaping a callback; ends the process for any other exception.
PACKVAULT_EXPORT void runCallback(const std::function<void()>& callback) noexcept;
}  // namespace detail

template <class T>
class Promise;

template <class T>
class Future {
 public:
  Future() = default;

  // FutureError 1 without a shared state, 3 when a callback was already set.
  void setCallback(std::function<void(std::future<T>)> callback) {
    if (!state_) throw FutureError(FutureError::kNoState);
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->callbackSet) throw FutureError(FutureError::kCallbackSetTwice);
    state_->callbackSet = true;
    state_->callback = std::move(callback);
    if (state_->ready) {
      lock.unlock();
      State::dispatch(state_);
    }
  }

 private:
  friend class Promise<T>;
  struct State {
    std::mutex mutex;
    std::promise<T> promise;
    bool ready = false;
    bool callbackSet = false;
    std::function<void(std::future<T>)> callback;
    wemble::Executor* executor = nullptr;

    static void dispatch(const std::shared_ptr<State>& state) {
      auto run = [state] {
        auto callback = std::move(state->callback);
        detail::runCallback([&] { callback(state->promise.get_future()); });
      };
      if (state->executor != nullptr) {
        state->executor->add(std::move(run));
      } else {
        run();
      }
    }
  };
  explicit Future(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

template <class T>
class Promise {
 public:
  Promise() : state_(std::make_shared<typename Future<T>::State>()) {}

  Future<T> getFuture() { return Future<T>(state_); }

  template <class... V>
  void setValue(V&&... value) {
    complete([&] { state_->promise.set_value(std::forward<V>(value)...); });
  }
  void setException(std::exception_ptr error) {
    complete([&] { state_->promise.set_exception(std::move(error)); });
  }

 private:
  template <class Set>
  void complete(Set set) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->ready) throw FutureError(FutureError::kInvalidState);
    set();
    state_->ready = true;
    if (state_->callbackSet) {
      lock.unlock();
      Future<T>::State::dispatch(state_);
    }
  }

  std::shared_ptr<typename Future<T>::State> state_;
};

}  // namespace velkor::mobile::omnil::packvault
