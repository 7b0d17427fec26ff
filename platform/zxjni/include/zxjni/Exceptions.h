// Exceptions across the JNI boundary. A Java exception pending after a call into Java becomes a
// JniException that carries the throwable; a C++ exception leaving a native becomes the
// pending Java exception (the same throwable for a JniException).
#pragma once

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#include <jni.h>

#include "zxjni/References.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

class ZXJNI_EXPORT JniException : public std::exception {
 public:
  // Over a throwable; what() is the throwable's toString() text.
  explicit JniException(alias_ref<JThrowable> throwable);
  ~JniException() override;

  const char* what() const noexcept override;
  alias_ref<JThrowable> getThrowable() const noexcept;
  // Makes the throwable the thread's pending Java exception.
  void setJavaException() const noexcept;

 private:
  std::shared_ptr<global_ref<JThrowable>> throwable_;
  std::string what_;
};

// Throws the pending Java exception (cleared from the thread) as a JniException; does
// nothing when none is pending.
ZXJNI_EXPORT void throwPendingJniExceptionAsCppException();
// When `failed`: throws the pending Java exception, or std::runtime_error when none is pending.
ZXJNI_EXPORT void throwCppExceptionIf(bool failed);

// Requires: called from a catch block. Makes the exception being handled the thread's pending
// Java exception: a JniException's own throwable; std::bad_alloc as java/lang/OutOfMemoryError;
// any other exception as java/lang/RuntimeException with its what() text.
ZXJNI_EXPORT void translatePendingCppExceptionToJavaException() noexcept;

// Throws a new Java exception of the class (JNI name) with the message, as a JniException.
[[noreturn]] ZXJNI_EXPORT void throwNewJavaException(const char* className, const char* message);
// The formatted form: printf format and arguments; messages are cut at 511 bytes.
template <class... Args, class = std::enable_if_t<(sizeof...(Args) > 0)>>
[[noreturn]] void throwNewJavaException(const char* className, const char* format, Args... args) {
  constexpr std::size_t kMessageLimit = 512;
  int needed = std::snprintf(nullptr, 0, format, args...);
  std::size_t size = needed < 0 ? 1 : std::min<std::size_t>(needed + 1, kMessageLimit);
  std::string message(size, '\0');
  std::snprintf(message.data(), size, format, args...);
  message.resize(size - 1);
  throwNewJavaException(className, message.c_str());
}

}  // namespace velkor::jni

namespace velkor {

// Reports a broken invariant of the binding (printf format) and stops the process.
[[noreturn]] ZXJNI_EXPORT void assertInternal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace velkor
