// A copyable holder of any thrown exception: empty, over a std::exception_ptr, or over an
// exception object made in place. Copies share the exception; a moved-from holder is empty.
// Futures carry failures in it, and logs read its class name and text without rethrowing.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "wemble/WembleExport.h"

namespace wemble {

class WEMBLE_EXPORT exception_wrapper {
 public:
  // The reported type of an exception that is not a std::exception.
  struct Unknown {};

  // Holds an exception object directly, without a std::exception_ptr.
  struct SharedPtr {
    struct WEMBLE_EXPORT Base {
      explicit Base(const std::type_info& type) : type(&type) {}
      virtual ~Base();
      [[noreturn]] virtual void throw_() const = 0;
      virtual const std::exception* get_exception() const noexcept = 0;
      virtual exception_wrapper get_exception_ptr() const noexcept = 0;
      const std::type_info* type;
    };
    template <class E>
    struct Impl final : Base {
      template <class... Args>
      explicit Impl(Args&&... args) : Base(typeid(E)), ex(std::forward<Args>(args)...) {}
      [[noreturn]] void throw_() const override { throw ex; }
      const std::exception* get_exception() const noexcept override {
        if constexpr (std::is_base_of_v<std::exception, E>) {
          return &ex;
        } else {
          return nullptr;
        }
      }
      exception_wrapper get_exception_ptr() const noexcept override {
        try {
          throw_();
        } catch (...) {
          return exception_wrapper(std::current_exception());
        }
      }
      E ex;
    };
  };

  exception_wrapper() noexcept = default;
  // Over a thrown exception; a null pointer gives an empty holder.
  explicit exception_wrapper(std::exception_ptr ptr) noexcept;
  // Over a thrown exception whose object the caller already has (from a catch clause).
  template <class Ex>
  exception_wrapper(std::exception_ptr ptr, Ex& ex) noexcept
      : ptr_(std::move(ptr)), exception_(asStdException(ex)), type_(&typeid(ex)) {
    if constexpr (!std::is_base_of_v<std::exception, Ex>) type_ = &typeid(Unknown);
  }
  // Over a copy of a std::exception object, without throwing it.
  template <class Ex, class D = std::decay_t<Ex>,
            class = std::enable_if_t<std::is_base_of_v<std::exception, D> &&
                                     std::is_copy_constructible_v<D>>>
  exception_wrapper(Ex&& ex)  // NOLINT: an exception converts to its holder
      : exception_wrapper(std::make_shared<SharedPtr::Impl<D>>(std::forward<Ex>(ex))) {}

  exception_wrapper(const exception_wrapper&) = default;
  exception_wrapper& operator=(const exception_wrapper&) = default;
  exception_wrapper(exception_wrapper&& other) noexcept { *this = std::move(other); }
  exception_wrapper& operator=(exception_wrapper&& other) noexcept;
  ~exception_wrapper() = default;

  explicit operator bool() const noexcept { return type_ != nullptr; }
  bool has_exception_ptr() const noexcept { return static_cast<bool>(ptr_); }

  // The exception as a std::exception, or null (empty, or not a std::exception).
  const std::exception* get_exception() const noexcept { return exception_; }
  template <class Ex>
  const Ex* get_exception() const noexcept {
    return exception_ == nullptr ? nullptr : dynamic_cast<const Ex*>(exception_);
  }
  // The type of the held exception: Unknown for one that is not a std::exception, and the
  // type of `void` for an empty holder.
  const std::type_info& type() const noexcept { return type_ == nullptr ? typeid(void) : *type_; }
  template <class Ex>
  bool is_compatible_with() const noexcept;

  // A std::exception_ptr to the exception (null for an empty holder).
  std::exception_ptr to_exception_ptr() const noexcept;

  // Rethrows the exception. Requires: not empty (an empty holder throws std::logic_error).
  [[noreturn]] void throw_exception() const;

  // "" when empty, "<unknown exception>" for one that is not a std::exception, else the
  // demangled type name.
  std::string class_name() const;
  // class_name() followed by ": " and the exception's what() for a std::exception.
  std::string what() const;

  // Calls f with the exception when it is an Ex; returns whether it was.
  template <class Ex, class F>
  bool with_exception(F&& f) const {
    if (const Ex* ex = typedException<Ex>()) {
      std::forward<F>(f)(*ex);
      return true;
    }
    return false;
  }

 private:
  template <class Ex, class... Args>
  friend exception_wrapper make_exception_wrapper(Args&&... args);

  explicit exception_wrapper(std::shared_ptr<SharedPtr::Base> shared) noexcept
      : shared_(std::move(shared)), exception_(shared_->get_exception()), type_(shared_->type) {}

  template <class Ex>
  static const std::exception* asStdException(Ex& ex) noexcept {
    if constexpr (std::is_base_of_v<std::exception, Ex>) {
      return &ex;
    } else {
      return nullptr;
    }
  }
  template <class Ex>
  const Ex* typedException() const noexcept;

  std::exception_ptr ptr_;
  std::shared_ptr<SharedPtr::Base> shared_;
  const std::exception* exception_ = nullptr;
  const std::type_info* type_ = nullptr;
};

// A holder over an Ex made in place from `args`; Ex need not derive from std::exception.
template <class Ex, class... Args>
exception_wrapper make_exception_wrapper(Args&&... args) {
  return exception_wrapper(
      std::make_shared<exception_wrapper::SharedPtr::Impl<Ex>>(std::forward<Args>(args)...));
}

template <class Ex>
const Ex* exception_wrapper::typedException() const noexcept {
  if (type_ == nullptr) return nullptr;
  if constexpr (std::is_base_of_v<std::exception, Ex>) {
    return dynamic_cast<const Ex*>(exception_);
  } else {
    if (shared_) {
      auto* impl = dynamic_cast<const SharedPtr::Impl<Ex>*>(shared_.get());
      if (impl != nullptr) return &impl->ex;
      return nullptr;
    }
    // The caught object lives as long as the exception_ptr this holder keeps.
    try {
      std::rethrow_exception(ptr_);
    } catch (const Ex& ex) {
      return &ex;
    } catch (...) {
    }
    return nullptr;
  }
}

template <class Ex>
bool exception_wrapper::is_compatible_with() const noexcept {
  if (type_ == nullptr) return false;
  if constexpr (std::is_base_of_v<std::exception, Ex>) {
    if (exception_ != nullptr) return dynamic_cast<const Ex*>(exception_) != nullptr;
  }
  return typedException<Ex>() != nullptr;
}

}  // namespace wemble
