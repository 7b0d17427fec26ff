// The result holder of a future: a value, an exception, or nothing yet. makeTryWith runs a
// callable and keeps what it returned or threw, so a continuation's failure never escapes.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "GraphStore/futures/FutureException.h"
#include "wemble/ExceptionWrapper.h"

namespace wemble {

// The value of a result that carries none.
struct Unit {
  constexpr bool operator==(const Unit&) const { return true; }
  constexpr bool operator!=(const Unit&) const { return false; }
};

template <class T>
using lift_unit_t = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <class T>
class Try {
 public:
  enum class Contains : uint8_t { VALUE = 0, EXCEPTION = 1, NOTHING = 2 };

  Try() = default;
  explicit Try(const T& value) : contains_(Contains::VALUE), value_(value) {}
  explicit Try(T&& value) : contains_(Contains::VALUE), value_(std::move(value)) {}
  explicit Try(exception_wrapper error)
      : contains_(Contains::EXCEPTION), exception_(std::move(error)) {}

  Try(Try&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : contains_(other.contains_),
        value_(std::move(other.value_)),
        exception_(std::move(other.exception_)) {}
  Try& operator=(Try&& other) noexcept(std::is_nothrow_move_assignable_v<T>) {
    contains_ = other.contains_;
    value_ = std::move(other.value_);
    exception_ = std::move(other.exception_);
    return *this;
  }
  Try(const Try&) = default;
  Try& operator=(const Try&) = default;

  bool hasValue() const noexcept { return contains_ == Contains::VALUE; }
  bool hasException() const noexcept { return contains_ == Contains::EXCEPTION; }
  Contains contains() const noexcept { return contains_; }

  // The value; rethrows a held exception; UsingUninitializedTry when the holder is empty.
  T& value() & {
    throwIfFailed();
    return *value_;
  }
  const T& value() const& {
    throwIfFailed();
    return *value_;
  }
  T&& value() && {
    throwIfFailed();
    return std::move(*value_);
  }

  // TryException when the holder holds no exception.
  exception_wrapper& exception() & {
    if (!hasException()) throw TryException();
    return exception_;
  }
  const exception_wrapper& exception() const& {
    if (!hasException()) throw TryException();
    return exception_;
  }
  exception_wrapper&& exception() && {
    if (!hasException()) throw TryException();
    return std::move(exception_);
  }

  void throwIfFailed() const {
    if (contains_ == Contains::EXCEPTION) exception_.throw_exception();
    if (contains_ == Contains::NOTHING) throw UsingUninitializedTry();
  }

 private:
  Contains contains_ = Contains::NOTHING;
  std::optional<T> value_;
  exception_wrapper exception_;
};

namespace detail {

inline exception_wrapper currentException() {
  try {
    throw;
  } catch (std::exception& e) {
    return exception_wrapper(std::current_exception(), e);
  } catch (...) {
    return exception_wrapper(std::current_exception());
  }
}

}  // namespace detail

// Runs f; its return value (Unit for none) becomes a value holder, what it throws an exception
// holder (a std::exception keeps a pointer to its object, anything else reports Unknown).
template <class F>
auto makeTryWith(F&& f) -> Try<lift_unit_t<std::invoke_result_t<F>>> {
  using R = std::invoke_result_t<F>;
  using Result = Try<lift_unit_t<R>>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)();
      return Result(Unit{});
    } else {
      return Result(std::forward<F>(f)());
    }
  } catch (...) {
    return Result(detail::currentException());
  }
}

}  // namespace wemble
