// An optional value: a T or nothing. Reading an empty one throws OptionalEmptyException, so a
// missing value is never read as garbage.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "wemble/WembleExport.h"

namespace wemble {

// Wraps std::optional so that dereferencing is checked: value(), * and -> go through require(),
// which throws this exception when nothing is held. get_pointer() and value_or() are the ways to
// read without a throw for emptiness. `none` is the empty marker for construction, assignment and
// comparison. The free operators order and compare optionals with each other and with plain
// values, and the hash at the end agrees with equality.
class WEMBLE_EXPORT OptionalEmptyException : public std::runtime_error {
 public:
  OptionalEmptyException();
  ~OptionalEmptyException() override;
};

namespace detail {
[[noreturn]] WEMBLE_EXPORT void throw_optional_empty_exception();
}  // namespace detail

// The explicit tagged constructor leaves None without a default one, so `{}` cannot turn into a
// None, and `x = {}` assigns an empty Optional without ambiguity.
struct None {
  enum class Tag { kTag };
  explicit constexpr None(Tag) {}
};
inline constexpr None none{None::Tag::kTag};

template <class T>
class Optional {
  static_assert(!std::is_reference_v<T>, "Optional holds values, not references");

 public:
  using value_type = T;

  constexpr Optional() noexcept = default;
  constexpr Optional(None) noexcept {}                           // NOLINT
  constexpr Optional(std::nullopt_t) noexcept {}                 // NOLINT
  constexpr Optional(const T& value) : storage_(value) {}        // NOLINT
  constexpr Optional(T&& value) : storage_(std::move(value)) {}  // NOLINT
  // Takes implicit conversions only: a string literal can fill an Optional<std::string>, but a raw
  // pointer cannot fill an Optional of unique_ptr. The exclusions leave T, Optional and None to
  // their own constructors; otherwise a non-const Optional lvalue could match U&& better than the
  // copy constructor.
  template <class U, class = std::enable_if_t<
                         std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                         !std::is_same_v<std::decay_t<U>, Optional> &&
                         !std::is_same_v<std::decay_t<U>, None> && std::is_convertible_v<U&&, T>>>
  constexpr Optional(U&& value) : storage_(std::in_place, std::forward<U>(value)) {}  // NOLINT
  template <class... Args>
  constexpr explicit Optional(std::in_place_t, Args&&... args)
      : storage_(std::in_place, std::forward<Args>(args)...) {}

  Optional& operator=(None) noexcept {
    reset();
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    // The old value is destroyed before the new one is built, so the arguments must not refer to
    // it. If the constructor throws, the Optional is left empty.
    return storage_.emplace(std::forward<Args>(args)...);
  }
  void reset() noexcept { storage_.reset(); }
  void clear() noexcept { reset(); }

  constexpr bool hasValue() const noexcept { return storage_.has_value(); }
  constexpr bool has_value() const noexcept { return hasValue(); }
  constexpr explicit operator bool() const noexcept { return hasValue(); }

  // Throws OptionalEmptyException when empty.
  T& value() & {
    require();
    return *storage_;
  }
  const T& value() const& {
    require();
    return *storage_;
  }
  T&& value() && {
    require();
    return std::move(*storage_);
  }
  const T&& value() const&& {
    require();
    return std::move(*storage_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // Inside this function *this is an lvalue, so value() returns T& and the explicit move is
  // needed.
  T&& operator*() && { return std::move(value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value's address, or null when empty.
  T* get_pointer() noexcept { return hasValue() ? &*storage_ : nullptr; }
  const T* get_pointer() const noexcept { return hasValue() ? &*storage_ : nullptr; }

  template <class U>
  T value_or(U&& fallback) const& {
    return hasValue() ? *storage_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    // Moves the value out, which also serves move-only types. The Optional still reports a value
    // afterwards, in its moved-from state.
    return hasValue() ? std::move(*storage_) : static_cast<T>(std::forward<U>(fallback));
  }

  void swap(Optional& other) noexcept(std::is_nothrow_swappable_v<T>) {
    storage_.swap(other.storage_);
  }

 private:
  void require() const {
    if (!storage_.has_value()) detail::throw_optional_empty_exception();
  }

  std::optional<T> storage_;
};

template <class T>
Optional<std::decay_t<T>> make_optional(T&& value) {
  // The type is decayed, so make_optional("abc") gives an Optional<const char*>, not an array.
  return Optional<std::decay_t<T>>(std::forward<T>(value));
}

template <class T>
bool operator==(const Optional<T>& a, const Optional<T>& b) {
  if (a.hasValue() != b.hasValue()) return false;
  // Both sides are in the same state here, so an empty `a` means both are empty and equal;
  // otherwise the values decide.
  return !a.hasValue() || *a == *b;
}
template <class T>
bool operator!=(const Optional<T>& a, const Optional<T>& b) {
  return !(a == b);
}
template <class T>
bool operator<(const Optional<T>& a, const Optional<T>& b) {
  // Empty sorts before any value: none < 5 is true, while 5 < none and none < none are both false.
  if (!b.hasValue()) return false;
  return !a.hasValue() || *a < *b;
}
// An empty Optional equals no plain value. The constraint keeps comparisons with another
// Optional<T> or with `none` on their own overloads.
template <class T, class U,
          class = std::enable_if_t<!std::is_same_v<U, Optional<T>> && !std::is_same_v<U, None>>>
bool operator==(const Optional<T>& a, const U& b) {
  return a.hasValue() && *a == b;
}
template <class T, class U,
          class = std::enable_if_t<!std::is_same_v<U, Optional<T>> && !std::is_same_v<U, None>>>
bool operator!=(const Optional<T>& a, const U& b) {
  return !(a == b);
}
template <class T>
bool operator==(const Optional<T>& a, None) noexcept {
  return !a.hasValue();
}
template <class T>
bool operator!=(const Optional<T>& a, None) noexcept {
  return a.hasValue();
}

template <class T>
void swap(Optional<T>& a, Optional<T>& b) noexcept(noexcept(a.swap(b))) {
  a.swap(b);
}

}  // namespace wemble

template <class T>
struct std::hash<wemble::Optional<T>> {
  std::size_t operator()(const wemble::Optional<T>& value) const {
    // Empty hashes to a fixed 0, so equal optionals hash alike. A value that also hashes to 0
    // merely collides, and equality tells them apart.
    return value.hasValue() ? std::hash<T>()(*value) : 0;
  }
};
