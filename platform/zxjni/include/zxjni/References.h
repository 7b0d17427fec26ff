// References to Java objects, typed by a wrapper class that names the Java type (JObject,
// JClass, JString, ...): alias_ref borrows, local_ref owns a local reference (deleted with it),
// global_ref owns a global reference (valid on every thread).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include <jni.h>

#include "zxjni/Environment.h"

namespace velkor::jni {

class JObject;

namespace detail {

template <class T>
using JniType = typename T::javaobject;

// Holds the wrapper object whose methods reach the referenced Java object.
template <class T>
class RefBase {
  static_assert(std::is_base_of_v<JObject, T>, "references hold JObject wrapper types");

 public:
  JniType<T> get() const noexcept { return static_cast<JniType<T>>(raw()); }
  explicit operator bool() const noexcept { return raw() != nullptr; }
  T* operator->() noexcept { return &wrapper_; }
  const T* operator->() const noexcept { return &wrapper_; }
  T& operator*() noexcept { return wrapper_; }
  const T& operator*() const noexcept { return wrapper_; }

 protected:
  RefBase() noexcept = default;
  explicit RefBase(jobject object) noexcept { setRaw(object); }
  jobject raw() const noexcept;
  void setRaw(jobject object) noexcept;

  T wrapper_;
};

}  // namespace detail

template <class T>
class alias_ref : public detail::RefBase<T> {
 public:
  alias_ref() noexcept = default;
  alias_ref(std::nullptr_t) noexcept {}                                          // NOLINT
  alias_ref(detail::JniType<T> object) noexcept : detail::RefBase<T>(object) {}  // NOLINT
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  alias_ref(const detail::RefBase<U>& other) noexcept  // NOLINT
      : detail::RefBase<T>(other.get()) {}
};

template <class T>
class local_ref : public detail::RefBase<T> {
 public:
  local_ref() noexcept = default;
  local_ref(std::nullptr_t) noexcept {}  // NOLINT
  local_ref(local_ref&& other) noexcept : detail::RefBase<T>(other.release()) {}
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
  local_ref(local_ref<U>&& other) noexcept : detail::RefBase<T>(other.release()) {}  // NOLINT
  local_ref& operator=(local_ref&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  local_ref(const local_ref&) = delete;
  local_ref& operator=(const local_ref&) = delete;
  ~local_ref() { reset(); }

  // Gives up ownership (to hand the reference back to Java) without deleting it.
  detail::JniType<T> release() noexcept {
    auto object = this->get();
    this->setRaw(nullptr);
    return object;
  }
  void reset(jobject object = nullptr) noexcept {
    jobject old = this->raw();
    this->setRaw(object);
    if (old != nullptr && old != object) Environment::current()->DeleteLocalRef(old);
  }

  // Takes ownership of a local reference.
  static local_ref adopt(detail::JniType<T> object) noexcept {
    local_ref ref;
    ref.setRaw(object);
    return ref;
  }
};

namespace detail {
// Deletes a global reference on any thread (attaching it to the VM when needed).
ZXJNI_EXPORT void deleteGlobalRef(jobject object) noexcept;
ZXJNI_EXPORT jobject newGlobalRef(jobject object);
ZXJNI_EXPORT jobject newLocalRef(jobject object);
// Weak global references: made, promoted (null once the object is collected) and deleted on
// any thread.
ZXJNI_EXPORT jobject newWeakGlobalRef(jobject object);
ZXJNI_EXPORT jobject promoteWeakGlobalRef(jobject weak);
ZXJNI_EXPORT void deleteWeakGlobalRef(jobject weak) noexcept;
}  // namespace detail

template <class T>
class global_ref : public detail::RefBase<T> {
 public:
  global_ref() noexcept = default;
  global_ref(std::nullptr_t) noexcept {}  // NOLINT
  global_ref(const global_ref& other) : detail::RefBase<T>(detail::newGlobalRef(other.get())) {}
  global_ref(global_ref&& other) noexcept : detail::RefBase<T>(other.release()) {}
  global_ref& operator=(global_ref other) noexcept {
    std::swap(this->wrapper_, other.wrapper_);
    return *this;
  }
  ~global_ref() { reset(); }

  detail::JniType<T> release() noexcept {
    auto object = this->get();
    this->setRaw(nullptr);
    return object;
  }
  void reset() noexcept {
    jobject old = this->raw();
    this->setRaw(nullptr);
    if (old != nullptr) detail::deleteGlobalRef(old);
  }

  static global_ref adopt(detail::JniType<T> object) noexcept {
    global_ref ref;
    ref.setRaw(object);
    return ref;
  }
};

// A reference that does not keep its object alive: a native peer's way back to the Java object
// that owns it, which a global reference would keep from ever being collected.
template <class T>
class weak_ref {
 public:
  weak_ref() noexcept = default;
  // std::bad_alloc when JNI cannot make one.
  explicit weak_ref(alias_ref<T> object)
      : weak_(detail::newWeakGlobalRef(static_cast<jobject>(object.get()))) {}
  weak_ref(const weak_ref&) = delete;
  weak_ref& operator=(const weak_ref&) = delete;
  ~weak_ref() { reset(); }

  // A local reference to the object, null once it has been collected.
  local_ref<T> lock() const {
    return local_ref<T>::adopt(
        static_cast<detail::JniType<T>>(detail::promoteWeakGlobalRef(weak_)));
  }
  void reset() noexcept {
    jobject old = weak_;
    weak_ = nullptr;
    detail::deleteWeakGlobalRef(old);
  }

 private:
  jobject weak_ = nullptr;
};

// New owned references to what `ref` names; std::bad_alloc when JNI cannot make one.
template <class T>
local_ref<T> make_local(const detail::RefBase<T>& ref) {
  return local_ref<T>::adopt(static_cast<detail::JniType<T>>(detail::newLocalRef(ref.get())));
}
template <class T>
global_ref<T> make_global(const detail::RefBase<T>& ref) {
  return global_ref<T>::adopt(static_cast<detail::JniType<T>>(detail::newGlobalRef(ref.get())));
}
template <class T>
local_ref<T> adopt_local(detail::JniType<T> object) noexcept {
  return local_ref<T>::adopt(object);
}

// Unchecked conversions between wrapper types (the caller knows the Java type).
template <class U, class T>
local_ref<U> static_ref_cast(local_ref<T>&& ref) noexcept {
  return local_ref<U>::adopt(static_cast<detail::JniType<U>>(static_cast<jobject>(ref.release())));
}
template <class U, class T>
alias_ref<U> static_ref_cast(const detail::RefBase<T>& ref) noexcept {
  return alias_ref<U>(static_cast<detail::JniType<U>>(static_cast<jobject>(ref.get())));
}

}  // namespace velkor::jni

// The wrapper types complete the reference templates.
#include "zxjni/CoreClasses.h"  // IWYU pragma: export
