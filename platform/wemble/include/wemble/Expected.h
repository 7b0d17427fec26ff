// An expected value: a result that holds a value, an error, or (default-constructed) neither.
// Reading the side that is not there throws BadExpectedAccess instead of returning garbage.
#pragma once

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "wemble/WembleExport.h"

namespace wemble {

// Keeps an operation's outcome in a variant whose index is the whole state: 0 for nothing, 1 for a
// value, 2 for an error. A function can return a plain value or the wrapper from makeUnexpected,
// since both convert implicitly; the wrapper marks which side is meant. value() and error() pass
// through checked(), which compares the index and throws this exception on a mismatch, and the
// dereference operators build on value().
class WEMBLE_EXPORT BadExpectedAccess : public std::logic_error {
 public:
  BadExpectedAccess();
  ~BadExpectedAccess() override;
};

namespace detail {
[[noreturn]] WEMBLE_EXPORT void throw_bad_expected_access();
}  // namespace detail

// The error side of an Expected, made by makeUnexpected.
template <class Error>
class Unexpected {
 public:
  explicit Unexpected(const Error& error) : error_(error) {}
  explicit Unexpected(Error&& error) : error_(std::move(error)) {}

  Error& error() & { return error_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_;
};

template <class Error>
Unexpected<std::decay_t<Error>> makeUnexpected(Error&& error) {
  // An lvalue argument deduces Error as a reference; the decay strips it, so the wrapper owns a
  // copy. A string literal decays to const char*.
  return Unexpected<std::decay_t<Error>>(std::forward<Error>(error));
}

template <class Value, class Error>
class Expected {
  static_assert(!std::is_same_v<Value, Error>, "value and error types must differ");

 public:
  using value_type = Value;
  using error_type = Error;

  // Neither a value nor an error.
  Expected() noexcept = default;
  Expected(const Value& value) : state_(std::in_place_index<1>, value) {}        // NOLINT
  Expected(Value&& value) : state_(std::in_place_index<1>, std::move(value)) {}  // NOLINT
  // E only has to construct Error, so an Unexpected<const char*> can fill a std::string error.
  // Moving the by-value parameter selects the && overload of error(), so the error is not copied
  // on the way.
  template <class E, class = std::enable_if_t<std::is_constructible_v<Error, E&&>>>
  Expected(Unexpected<E> error)  // NOLINT
      : state_(std::in_place_index<2>, std::move(error).error()) {}
  template <class... Args>
  explicit Expected(std::in_place_t, Args&&... args)
      : state_(std::in_place_index<1>, std::forward<Args>(args)...) {}

  bool hasValue() const noexcept { return state_.index() == 1; }
  bool hasError() const noexcept { return state_.index() == 2; }
  bool uninitialized() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return hasValue(); }

  // Each throws BadExpectedAccess when the other side (or nothing) is held.
  Value& value() & { return std::get<1>(checked(1)); }
  const Value& value() const& { return std::get<1>(checked(1)); }
  Value&& value() && { return std::move(std::get<1>(checked(1))); }
  Error& error() & { return std::get<2>(checked(2)); }
  const Error& error() const& { return std::get<2>(checked(2)); }
  Error&& error() && { return std::move(std::get<2>(checked(2))); }

  Value& operator*() & { return value(); }
  const Value& operator*() const& { return value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }

  template <class U>
  Value value_or(U&& fallback) const& {
    // An error counts as no value here: it is ignored and the fallback is returned.
    return hasValue() ? std::get<1>(state_) : static_cast<Value>(std::forward<U>(fallback));
  }

  // The variant compares indexes first, so two empty objects are equal and a value never equals an
  // error.
  friend bool operator==(const Expected& a, const Expected& b) { return a.state_ == b.state_; }
  friend bool operator!=(const Expected& a, const Expected& b) { return !(a == b); }

 private:
  using State = std::variant<std::monostate, Value, Error>;

  State& checked(std::size_t index) {
    // A variant left valueless by a throwing assignment has index variant_npos and fails this test
    // too. Once it passes, the caller's std::get with the same index cannot mismatch.
    if (state_.index() != index) detail::throw_bad_expected_access();
    return state_;
  }
  const State& checked(std::size_t index) const {
    if (state_.index() != index) detail::throw_bad_expected_access();
    return state_;
  }

  State state_;
};

}  // namespace wemble
