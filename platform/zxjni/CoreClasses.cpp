/*
 * Implements the core JNI wrappers: making and deleting references, looking up classes and
 * members, converting strings and registering native methods. The calls go through the JNIEnv of
 * the current thread. Failed lookups are turned into C++ exceptions at once, because most JNI
 * functions must not be called while a Java exception is pending.
 */
#include "zxjni/CoreClasses.h"

#include <new>
#include <stdexcept>

#include "zxjni/Exceptions.h"

namespace velkor::jni {

namespace detail {

jobject newLocalRef(jobject object) {
  if (object == nullptr) return nullptr;
  jobject copy = Environment::current()->NewLocalRef(object);
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

// Null in gives null out. The caller owns the result and releases it with deleteGlobalRef.
jobject newGlobalRef(jobject object) {
  if (object == nullptr) return nullptr;
  jobject copy = Environment::current()->NewGlobalRef(object);
  if (copy == nullptr) throw std::bad_alloc();
  return copy;
}

// Being noexcept, this has to catch whatever attaching the thread or finding its environment
// throws; an escaping exception would end the process.
void deleteGlobalRef(jobject object) noexcept {
  if (object == nullptr) return;
  try {
    ThreadScope scope;  // global references may die on threads the VM does not know
    Environment::current()->DeleteGlobalRef(object);
  } catch (...) {
    // No VM left to delete it in.
  }
}

jobject newWeakGlobalRef(jobject object) {
  if (object == nullptr) return nullptr;
  jobject weak = Environment::current()->NewWeakGlobalRef(object);
  if (weak == nullptr) throw std::bad_alloc();
  return weak;
}

// NewLocalRef returns null once the object behind the weak reference has been collected, so null
// is a normal answer here and not an error as in newLocalRef.
jobject promoteWeakGlobalRef(jobject weak) {
  if (weak == nullptr) return nullptr;
  return Environment::current()->NewLocalRef(weak);
}

void deleteWeakGlobalRef(jobject weak) noexcept {
  if (weak == nullptr) return;
  try {
    ThreadScope scope;
    Environment::current()->DeleteWeakGlobalRef(weak);
  } catch (...) {
    // No VM left to delete it in.
  }
}

}  // namespace detail

std::string JObject::toString() const {
  // Looked up once, on the first call, and then shared by all threads; the id stays valid because
  // findClassStatic keeps a global reference to the class. Calling through Object's id still runs
  // the override of the actual class.
  static const jmethodID toStringMethod =
      findClassStatic("java/lang/Object")->getMethod("toString", "()Ljava/lang/String;");
  JNIEnv* env = Environment::current();
  auto text =
      adopt_local<JString>(static_cast<jstring>(env->CallObjectMethod(self(), toStringMethod)));
  // Checked before text is used, because the result means nothing if toString threw in Java.
  throwPendingJniExceptionAsCppException();
  return text->toStdString();
}

local_ref<JClass> JObject::getClass() const {
  return adopt_local<JClass>(Environment::current()->GetObjectClass(self()));
}

bool JObject::isInstanceOf(alias_ref<JClass> type) const {
  return Environment::current()->IsInstanceOf(self(), type.get()) == JNI_TRUE;
}

bool JObject::isSameObject(alias_ref<JObject> other) const {
  return Environment::current()->IsSameObject(self(), other.get()) == JNI_TRUE;
}

// JNI asks whether its first argument can be cast to its second, so the arguments are swapped:
// true means that other can be assigned to this class, as with Java's Class.isAssignableFrom.
bool JClass::isAssignableFrom(alias_ref<JClass> other) const {
  return Environment::current()->IsAssignableFrom(other.get(), self()) == JNI_TRUE;
}

jmethodID JClass::getMethod(const char* name, const char* descriptor) const {
  jmethodID id = Environment::current()->GetMethodID(self(), name, descriptor);
  throwCppExceptionIf(id == nullptr);
  return id;
}

jmethodID JClass::getStaticMethod(const char* name, const char* descriptor) const {
  jmethodID id = Environment::current()->GetStaticMethodID(self(), name, descriptor);
  throwCppExceptionIf(id == nullptr);
  return id;
}

jfieldID JClass::getField(const char* name, const char* descriptor) const {
  jfieldID id = Environment::current()->GetFieldID(self(), name, descriptor);
  throwCppExceptionIf(id == nullptr);
  return id;
}

jfieldID JClass::getStaticField(const char* name, const char* descriptor) const {
  jfieldID id = Environment::current()->GetStaticFieldID(self(), name, descriptor);
  throwCppExceptionIf(id == nullptr);
  return id;
}

void JClass::registerNatives(std::initializer_list<JNINativeMethod> methods) const {
  jint result = Environment::current()->RegisterNatives(self(), methods.begin(),
                                                        static_cast<jint>(methods.size()));
  throwCppExceptionIf(result != JNI_OK);
}

std::string JString::toStdString() const {
  if (self() == nullptr) {
    throwNewJavaException("java/lang/NullPointerException", "Java string is null");
  }
  std::string text = detail::readJavaString(Environment::current(), self());
  throwPendingJniExceptionAsCppException();
  return text;
}

// Each call makes another global reference, so call it once per class and keep the result in a
// static, as JObject::toString does.
alias_ref<JClass> findClassStatic(const char* name) {
  local_ref<JClass> local = findClassLocal(name);
  // Never deleted: cached classes live as long as the process.
  return alias_ref<JClass>(static_cast<jclass>(detail::newGlobalRef(local.get())));
}

// FindClass uses the class loader of the calling Java method. On a thread attached from native
// code it sees only what the system loader finds, so look up application classes on a thread that
// came from Java.
local_ref<JClass> findClassLocal(const char* name) {
  jclass found = Environment::current()->FindClass(name);
  throwCppExceptionIf(found == nullptr);
  return adopt_local<JClass>(found);
}

local_ref<JString> make_jstring(const char* utf8) {
  if (utf8 == nullptr) return nullptr;
  return make_jstring(std::string(utf8));
}

// NewString takes UTF-16 with a length. NewStringUTF would expect modified UTF-8, which encodes
// NUL and characters beyond U+FFFF differently from the standard UTF-8 given here.
local_ref<JString> make_jstring(const std::string& utf8) {
  std::u16string units = detail::utf8ToUtf16(utf8.data(), utf8.size());
  jstring made = Environment::current()->NewString(reinterpret_cast<const jchar*>(units.data()),
                                                   static_cast<jsize>(units.size()));
  throwCppExceptionIf(made == nullptr);
  return adopt_local<JString>(made);
}

void registerNatives(const char* className, std::initializer_list<JNINativeMethod> methods) {
  findClassLocal(className)->registerNatives(methods);
}

}  // namespace velkor::jni
