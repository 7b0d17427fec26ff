// Wrapper types for the core Java classes (Object, Class, String, Throwable), class lookup,
// Java strings from and to real UTF-8, and native method registration.
#pragma once

#include <initializer_list>
#include <string>

#include <jni.h>

#include "zxjni/References.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

class JClass;

// Base of every wrapper type. A wrapper type names its Java type in kJavaDescriptor and its
// raw JNI type in `javaobject`; its methods reach the referenced object through self().
class ZXJNI_EXPORT JObject {
 public:
  using javaobject = jobject;
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Object;";

  jobject self() const noexcept { return self_; }

  // The object's toString() text. Java exceptions continue as JniException.
  std::string toString() const;
  local_ref<JClass> getClass() const;
  bool isInstanceOf(alias_ref<JClass> type) const;
  bool isSameObject(alias_ref<JObject> other) const;

 private:
  template <class>
  friend class detail::RefBase;
  jobject self_ = nullptr;
};

class ZXJNI_EXPORT JClass : public JObject {
 public:
  using javaobject = jclass;
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Class;";

  jclass self() const noexcept { return static_cast<jclass>(JObject::self()); }

  // Whether objects of `other` are objects of this class (other is this class or below it).
  bool isAssignableFrom(alias_ref<JClass> other) const;

  // Identifiers; a missing one continues as JniException (NoSuchMethodError, ...).
  jmethodID getMethod(const char* name, const char* descriptor) const;
  jmethodID getStaticMethod(const char* name, const char* descriptor) const;
  jfieldID getField(const char* name, const char* descriptor) const;
  jfieldID getStaticField(const char* name, const char* descriptor) const;

  // Registers natives on this class with one RegisterNatives call; a failure continues as
  // JniException.
  void registerNatives(std::initializer_list<JNINativeMethod> methods) const;
};

class ZXJNI_EXPORT JString : public JObject {
 public:
  using javaobject = jstring;
  static constexpr const char* kJavaDescriptor = "Ljava/lang/String;";

  jstring self() const noexcept { return static_cast<jstring>(JObject::self()); }

  // The text as real UTF-8 (supplementary characters as four bytes, NUL as a zero byte;
  // unpaired surrogates become U+FFFD). A null reference throws a Java NullPointerException
  // as JniException.
  std::string toStdString() const;
};

class ZXJNI_EXPORT JThrowable : public JObject {
 public:
  using javaobject = jthrowable;
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Throwable;";

  jthrowable self() const noexcept { return static_cast<jthrowable>(JObject::self()); }
};

// A class by its JNI name ("java/lang/String"). A missing class continues as JniException
// (NoClassDefFoundError). findClassStatic keeps a global reference for the life of the process.
ZXJNI_EXPORT alias_ref<JClass> findClassStatic(const char* name);
ZXJNI_EXPORT local_ref<JClass> findClassLocal(const char* name);

// A new Java string from real UTF-8 (invalid sequences become U+FFFD); null gives null.
ZXJNI_EXPORT local_ref<JString> make_jstring(const char* utf8);
ZXJNI_EXPORT local_ref<JString> make_jstring(const std::string& utf8);

// Registers natives on the named class (one RegisterNatives call, result checked).
ZXJNI_EXPORT void registerNatives(const char* className,
                                  std::initializer_list<JNINativeMethod> methods);

namespace detail {

template <class T>
jobject RefBase<T>::raw() const noexcept {
  return static_cast<const JObject&>(wrapper_).self_;
}

template <class T>
void RefBase<T>::setRaw(jobject object) noexcept {
  static_cast<JObject&>(wrapper_).self_ = object;
}

// Conversions between real UTF-8 and UTF-16, as Java strings hold text.
ZXJNI_EXPORT std::u16string utf8ToUtf16(const char* text, std::size_t size);
ZXJNI_EXPORT std::string utf16ToUtf8(const char16_t* text, std::size_t size);
// A Java string's text as UTF-8. Requires: `text` is not null.
ZXJNI_EXPORT std::string readJavaString(JNIEnv* env, jstring text);

}  // namespace detail

}  // namespace velkor::jni
