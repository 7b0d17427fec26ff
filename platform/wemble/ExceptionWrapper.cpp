/*
 * Keeps a failure either as a std::exception_ptr (ptr_) or as an object made in place (shared_),
 * with exception_ and type_ as raw views of it. Constructors fill those views once, so
 * class_name() and what() need no rethrow. A null type_ marks the empty holder.
 */
#include "wemble/ExceptionWrapper.h"

#include <stdexcept>

#include "wemble/Demangle.h"

namespace wemble {

exception_wrapper::SharedPtr::Base::~Base() = default;

exception_wrapper::exception_wrapper(std::exception_ptr ptr) noexcept : ptr_(std::move(ptr)) {
  if (!ptr_) return;
  try {
    // Rethrowing is the standard way to reach the object behind the pointer; ptr_ then keeps it
    // alive for exception_.
    std::rethrow_exception(ptr_);
  } catch (const std::exception& ex) {
    exception_ = &ex;
    type_ = &typeid(ex);
  } catch (...) {
    type_ = &typeid(Unknown);
  }
}

exception_wrapper& exception_wrapper::operator=(exception_wrapper&& other) noexcept {
  if (this == &other) return *this;
  ptr_ = std::move(other.ptr_);
  shared_ = std::move(other.shared_);
  exception_ = other.exception_;
  type_ = other.type_;
  other.ptr_ = nullptr;
  other.shared_.reset();
  // The views are plain pointers that a move leaves set, and operator bool reads type_.
  other.exception_ = nullptr;
  other.type_ = nullptr;
  return *this;
}

std::exception_ptr exception_wrapper::to_exception_ptr() const noexcept {
  if (ptr_) return ptr_;
  // Throws and catches a new copy of the held object on every call.
  if (shared_) return shared_->get_exception_ptr().ptr_;
  return nullptr;
}

void exception_wrapper::throw_exception() const {
  if (ptr_) std::rethrow_exception(ptr_);
  if (shared_) shared_->throw_();
  throw std::logic_error("exception_wrapper::throw_exception called on an empty holder");
}

std::string exception_wrapper::class_name() const {
  if (type_ == nullptr) return std::string();
  if (*type_ == typeid(Unknown)) return "<unknown exception>";
  const char* name = type_->name();
  // Types local to one translation unit carry a leading '*' in their mangled name.
  if (name[0] == '*') ++name;
  return demangle(name);
}

std::string exception_wrapper::what() const {
  std::string name = class_name();
  if (exception_ == nullptr) return name;
  return name + ": " + exception_->what();
}

}  // namespace wemble
