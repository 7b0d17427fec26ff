/*
 * Carries exceptions both ways between Java and C++. After a call into Java, a pending throwable
 * is taken off the thread and thrown as a JniException; at a native's outer edge, the C++
 * exception being handled is left as the pending Java one. Both ways need Environment::current():
 * without an environment the throwing functions give std::runtime_error, and the noexcept ones
 * leave no Java exception.
 */
#include "zxjni/Exceptions.h"

#include <cstdarg>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include <android/log.h>

namespace velkor::jni {
namespace {

// A throwable's toString(), with the exception state left as it was found (none pending).
std::string describe(jthrowable throwable) {
  JNIEnv* env = Environment::current();
  jclass objectClass = env->FindClass("java/lang/Object");
  if (objectClass == nullptr) {
    // JNI forbids most calls while an exception is pending, so the failed lookup is cleared and a
    // fixed text stands in.
    env->ExceptionClear();
    return "Java exception";
  }
  jmethodID toString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
  env->DeleteLocalRef(objectClass);
  auto text = static_cast<jstring>(env->CallObjectMethod(throwable, toString));
  if (env->ExceptionCheck() || text == nullptr) {
    env->ExceptionClear();
    return "Java exception (its toString failed)";
  }
  std::string described = detail::readJavaString(env, text);
  env->DeleteLocalRef(text);
  return described;
}

void throwJava(JNIEnv* env, const char* className, const char* message) noexcept {
  jclass type = env->FindClass(className);
  if (type == nullptr) return;  // FindClass left NoClassDefFoundError pending
  env->ThrowNew(type, message);
  env->DeleteLocalRef(type);
}

}  // namespace

// Copies of the exception share one global reference, so the throwable outlives the local
// reference it came from and a copy makes no JNI call.
JniException::JniException(alias_ref<JThrowable> throwable)
    : throwable_(std::make_shared<global_ref<JThrowable>>(make_global(throwable))),
      what_(describe(throwable.get())) {}

JniException::~JniException() = default;

const char* JniException::what() const noexcept { return what_.c_str(); }

alias_ref<JThrowable> JniException::getThrowable() const noexcept { return *throwable_; }

void JniException::setJavaException() const noexcept {
  try {
    Environment::current()->Throw(throwable_->get());
  } catch (...) {
    // Without an environment there is no thread to leave the exception on.
  }
}

void throwPendingJniExceptionAsCppException() {
  JNIEnv* env = Environment::current();
  if (!env->ExceptionCheck()) return;
  auto throwable = adopt_local<JThrowable>(env->ExceptionOccurred());
  // Cleared before the JniException is built, because its constructor calls FindClass and
  // toString(), which JNI forbids with an exception pending.
  env->ExceptionClear();
  throw JniException(throwable);
}

void throwCppExceptionIf(bool failed) {
  if (!failed) return;
  // Returns only when nothing is pending, so the runtime_error below is for a failure that left no
  // throwable.
  throwPendingJniExceptionAsCppException();
  throw std::runtime_error("JNI call failed without a pending Java exception");
}

void translatePendingCppExceptionToJavaException() noexcept {
  JNIEnv* env = nullptr;
  try {
    env = Environment::current();
  } catch (...) {
    return;
  }
  if (env->ExceptionCheck()) env->ExceptionClear();  // the C++ exception is the later news
  try {
    std::exception_ptr current = std::current_exception();
    if (!current) {
      throwJava(env, "java/lang/RuntimeException", "Unknown C++ exception");
      return;
    }
    // Rethrowing sorts the exception by type. JniException and bad_alloc derive from
    // std::exception, so their handlers must come before the general one.
    std::rethrow_exception(current);
  } catch (const JniException& e) {
    e.setJavaException();
  } catch (const std::bad_alloc& e) {
    throwJava(env, "java/lang/OutOfMemoryError", e.what());
  } catch (const std::exception& e) {
    throwJava(env, "java/lang/RuntimeException", e.what());
  } catch (...) {
    throwJava(env, "java/lang/RuntimeException", "Unknown C++ exception");
  }
}

void throwNewJavaException(const char* className, const char* message) {
  JNIEnv* env = Environment::current();
  local_ref<JClass> type = findClassLocal(className);
  jmethodID constructor = type->getMethod("<init>", "(Ljava/lang/String;)V");
  local_ref<JString> text = make_jstring(message);
  auto throwable = adopt_local<JThrowable>(
      static_cast<jthrowable>(env->NewObject(type.get(), constructor, text.get())));
  // NewObject gives null when the constructor throws; that exception then continues in place of
  // the requested one.
  throwCppExceptionIf(throwable.get() == nullptr);
  throw JniException(throwable);
}

}  // namespace velkor::jni

namespace velkor {

void assertInternal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  __android_log_vprint(ANDROID_LOG_FATAL, "zxjni", format, args);
  va_end(args);
  std::abort();
}

}  // namespace velkor
