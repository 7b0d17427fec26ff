// Non-null owning pointers for required collaborators: shared_ref (shared) and unique_ref
// (exclusive). Building one from an empty pointer is refused by throw_if_null; every later use
// soft-asserts that the pointer is still there, which reveals use after move.
#pragma once

#include <memory>
#include <utility>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"

namespace plimo {

template <typename T>
class shared_ref {
 public:
  explicit shared_ref(std::shared_ptr<T> pointer) : pointer_(std::move(pointer)) { invariant_(); }
  shared_ref(const shared_ref& other) : pointer_(other.pointer_) { invariant_(); }
  shared_ref(shared_ref&& other) noexcept : pointer_(std::move(other.pointer_)) { invariant_(); }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  shared_ref(const shared_ref<U>& other) : pointer_(other.get()) {  // NOLINT: implicit upcast
    invariant_();
  }
  shared_ref& operator=(const shared_ref& other) {
    pointer_ = other.pointer_;
    invariant_();
    return *this;
  }
  shared_ref& operator=(shared_ref&& other) noexcept {
    pointer_ = std::move(other.pointer_);
    invariant_();
    return *this;
  }

  T& operator*() const {
    invariant_();
    return *pointer_;
  }
  T* operator->() const {
    invariant_();
    return pointer_.get();
  }
  const std::shared_ptr<T>& get() const {
    invariant_();
    return pointer_;
  }
  operator const std::shared_ptr<T>&() const { return get(); }  // NOLINT: pass where one is taken

 private:
  void invariant_() const { PLIMO_SOFT_ASSERT(pointer_ != nullptr); }

  std::shared_ptr<T> pointer_;
};

template <typename T, typename D = std::default_delete<T>>
class unique_ref {
 public:
  explicit unique_ref(std::unique_ptr<T, D> pointer) : pointer_(std::move(pointer)) {
    invariant_();
  }
  unique_ref(unique_ref&& other) noexcept : pointer_(std::move(other.pointer_)) { invariant_(); }
  template <typename U, typename E, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  unique_ref(unique_ref<U, E>&& other) : pointer_(std::move(other).release()) {  // NOLINT
    invariant_();
  }
  unique_ref& operator=(unique_ref&& other) noexcept {
    pointer_ = std::move(other.pointer_);
    invariant_();
    return *this;
  }

  T& operator*() const {
    invariant_();
    return *pointer_;
  }
  T* operator->() const {
    invariant_();
    return pointer_.get();
  }
  const std::unique_ptr<T, D>& get() const {
    invariant_();
    return pointer_;
  }
  // Gives up ownership; the ref is empty afterwards, as after a move.
  std::unique_ptr<T, D> release() && {
    invariant_();
    return std::move(pointer_);
  }

 private:
  void invariant_() const { PLIMO_SOFT_ASSERT(pointer_ != nullptr); }

  std::unique_ptr<T, D> pointer_;
};

// Turns a freshly made pointer into a shared_ref; throws nullptr_error when it is empty.
template <typename T>
shared_ref<T> throw_if_null(std::shared_ptr<T> pointer) {
  if (!pointer) throw nullptr_error();
  return shared_ref<T>(std::move(pointer));
}

}  // namespace plimo
