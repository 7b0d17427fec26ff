// Hybrid peers: how a Java object and its native peer find each other. The peer's address
// sits in a HybridData$Destructor, reached through the object's "mHybridData" field or, for a
// HybridClassBase, through its own "mDestructor". Also the small JNI helpers the peers share:
// cached classes from descriptors, method descriptors joined at run time, checked casts, the
// MapIteratorHelper walk and the entry wrapper every native runs in.
#pragma once

#include <jni.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "zxjni/CoreClasses.h"
#include "zxjni/Environment.h"
#include "zxjni/Exceptions.h"
#include "zxjni/HybridData.h"
#include "zxjni/References.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

// Descriptors and names.
// "Lcom/velkor/jni/HybridData;" -> "com/velkor/jni/HybridData" (first and last character cut).
ZXJNI_EXPORT std::string classNameFromDescriptor(const char* descriptor);
// "(" + arguments + ")" + result.
ZXJNI_EXPORT std::string methodDescriptor(std::initializer_list<const char*> arguments,
                                          const char* result);

// The global class of a type that names itself by kJavaDescriptor, looked up once per process;
// a failed lookup throws and the next call tries again.
template <class T>
alias_ref<JClass> cachedJavaClass() {
  static const alias_ref<JClass> type =
      findClassStatic(classNameFromDescriptor(T::kJavaDescriptor).c_str());
  return type;
}
template <class T>
alias_ref<JClass> classFromDescriptor() {
  return cachedJavaClass<T>();
}

// Lookups; each failure continues as JniException.
ZXJNI_EXPORT local_ref<JClass> getObjectClass(alias_ref<JObject> object) noexcept;
ZXJNI_EXPORT bool isHybridClassBase(alias_ref<JClass> type);
ZXJNI_EXPORT jmethodID getVoidMethod(alias_ref<JClass> type, const char* name);
// The no-argument method returning an object of type T (T::kJavaDescriptor).
template <class T>
jmethodID getMethodReturningObject(alias_ref<JClass> type, const char* name) {
  return type->getMethod(name, methodDescriptor({}, T::kJavaDescriptor).c_str());
}
ZXJNI_EXPORT jfieldID getHybridDataField(alias_ref<JClass> type, const char* name);
ZXJNI_EXPORT jfieldID getDestructorField(alias_ref<JClass> type, const char* name);
ZXJNI_EXPORT jfieldID getLongField(alias_ref<JClass> type, const char* name);

// The peer pointer of a destructor object; a stored 0 throws java.lang.NullPointerException.
ZXJNI_EXPORT HybridPeer* getNativePointer(alias_ref<detail::HybridDestructor> destructor);
// The peer pointer of a HybridData holder (its destructor, then its pointer).
ZXJNI_EXPORT HybridPeer* getHybridData(alias_ref<detail::HybridData> hybrid);
// The peer pointer of any hybrid object, deciding its kind from its class on every call (for
// callers that meet objects of many classes); a null holder throws NullPointerException.
ZXJNI_EXPORT HybridPeer* findNativePointer(alias_ref<JObject> object);

// Stores `peer` in the destructor object, which then owns it. A peer over a peer stops the
// process ("Attempt to set C++ native pointer twice"); storing null deletes the previous peer.
ZXJNI_EXPORT void setNativePointer(alias_ref<detail::HybridDestructor> destructor,
                                   std::unique_ptr<HybridPeer> peer);
inline void storeNativePointer(alias_ref<detail::HybridDestructor> destructor,
                               std::unique_ptr<HybridPeer> peer) {
  setNativePointer(destructor, std::move(peer));
}
// Stores `peer` in an existing holder.
ZXJNI_EXPORT void makeHybridData(alias_ref<detail::HybridData> hybrid,
                                 std::unique_ptr<HybridPeer> peer);
// A new holder that owns `peer` (deleted when anything fails before it is stored).
ZXJNI_EXPORT local_ref<detail::HybridData> makeHybridData(std::unique_ptr<HybridPeer> peer);
inline local_ref<detail::HybridData> createHybridData(std::unique_ptr<HybridPeer> peer) {
  return makeHybridData(std::move(peer));
}

namespace detail {
// Stops the process: the peer found is not of the asked type.
[[noreturn]] ZXJNI_EXPORT void incorrectHybridType() noexcept;
// The destructor object of a holder or HybridClassBase object; `field` caches its id.
ZXJNI_EXPORT local_ref<HybridDestructor> readDestructor(alias_ref<JObject> object,
                                                        std::atomic<jfieldID>& field);
ZXJNI_EXPORT jfieldID lookupHybridDataField(alias_ref<JClass> type);
}  // namespace detail

// The "mDestructor" of a holder or of a HybridClassBase object, one field id per Peer type,
// taken from the class of the first object given.
template <class Peer>
local_ref<detail::HybridDestructor> getDestructor(alias_ref<JObject> object) {
  static std::atomic<jfieldID> field{nullptr};
  return detail::readDestructor(object, field);
}

// The peer of type T of a Java object of T's Java class (T::kJavaDescriptor). The kind of the
// class is decided once, from the first object. Requires: T's type info is exported, since the
// conversion is a dynamic_cast; a peer of another type stops the process.
template <class T>
T* nativePeerOf(alias_ref<JObject> object) {
  static const bool classBase = isHybridClassBase(getObjectClass(object));
  static std::atomic<jfieldID> destructorField{nullptr};
  HybridPeer* base = nullptr;
  if (classBase) {
    base = getNativePointer(detail::readDestructor(object, destructorField));
  } else {
    static const jfieldID hybridField = detail::lookupHybridDataField(cachedJavaClass<T>());
    auto hybrid = adopt_local<detail::HybridData>(
        Environment::current()->GetObjectField(object.get(), hybridField));
    if (!hybrid) {
      throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
    }
    base = getNativePointer(detail::readDestructor(hybrid, destructorField));
  }
  T* peer = dynamic_cast<T*>(base);
  if (peer == nullptr) detail::incorrectHybridType();
  return peer;
}

// A checked conversion to T: null gives null; an object of another class throws
// java/lang/ClassCastException ("Tried to cast from %s to %s.").
ZXJNI_EXPORT local_ref<JObject> checkedCastTo(alias_ref<JObject> object, alias_ref<JClass> target,
                                              const char* targetName);
template <class T>
local_ref<T> checkedCast(alias_ref<JObject> object) {
  if (!object) return nullptr;
  static const std::string name = classNameFromDescriptor(T::kJavaDescriptor);
  alias_ref<JClass> target;
  try {
    target = cachedJavaClass<T>();
  } catch (const JniException&) {
    throwNewJavaException("java/lang/ClassCastException", "Could not find class %s.", name.c_str());
  }
  return static_ref_cast<T>(checkedCastTo(object, target, name.c_str()));
}

// Calls visit(key, value) for every entry of a java.util.Map through MapIteratorHelper, each
// checked-cast to K and V; an exception from `visit` or from Java ends the walk.
ZXJNI_EXPORT global_ref<JObject> newMapIteratorHelper(alias_ref<JObject> map);
// Advances the helper; false at the end. Requires: `helper` from newMapIteratorHelper.
ZXJNI_EXPORT bool nextMapEntry(alias_ref<JObject> helper, local_ref<JObject>& key,
                               local_ref<JObject>& value);
template <class K, class V, class F>
void forEachMapEntry(alias_ref<JObject> map, F&& visit) {
  global_ref<JObject> helper = newMapIteratorHelper(map);
  local_ref<JObject> key;
  local_ref<JObject> value;
  while (nextMapEntry(helper, key, value)) {
    local_ref<K> typedKey = checkedCast<K>(key);
    local_ref<V> typedValue = checkedCast<V>(value);
    visit(typedKey, typedValue);
  }
}

// The JNI entry wrapper: a thread scope over the environment JNI passed, the body, and any
// exception turned into the pending Java exception with a zero result.
template <class F>
auto jniEntry(JNIEnv* env, F&& body) noexcept -> decltype(body()) {
  ThreadScope scope(env, internal::CacheEnvTag());
  using Result = decltype(body());
  try {
    return body();
  } catch (...) {
    translatePendingCppExceptionToJavaException();
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
}
// The wrapper for an instance native that runs on the receiver's peer: body(T&).
template <class T, class F>
auto withPeer(JNIEnv* env, jobject self, F&& body) noexcept -> decltype(body(std::declval<T&>())) {
  return jniEntry(env, [&] { return body(*nativePeerOf<T>(self)); });
}

// Pairs a peer class with its Java class (T::kJavaDescriptor).
template <class T, class Base = detail::BaseHybridClass>
class HybridClass : public Base {
 public:
  using Base::Base;

  static alias_ref<JClass> javaClass() { return cachedJavaClass<T>(); }
  static T* nativePeer(alias_ref<JObject> object) { return nativePeerOf<T>(object); }

  // A new Java object of T's class owning a new peer: for a HybridClassBase class through its
  // "()V" constructor and own "mDestructor", else through "(Lcom/velkor/jni/HybridData;)V".
  template <class... Args>
  static local_ref<JObject> newJavaObject(Args&&... args) {
    static const bool classBase = isHybridClassBase(javaClass());
    auto peer = std::make_unique<T>(std::forward<Args>(args)...);
    JNIEnv* env = Environment::current();
    if (classBase) {
      static const jmethodID constructor = javaClass()->getMethod("<init>", "()V");
      auto made = adopt_local<JObject>(env->NewObject(javaClass().get(), constructor));
      throwPendingJniExceptionAsCppException();
      throwCppExceptionIf(!made);
      static std::atomic<jfieldID> destructorField{nullptr};
      setNativePointer(detail::readDestructor(made, destructorField), std::move(peer));
      return made;
    }
    static const jmethodID constructor = javaClass()->getMethod(
        "<init>", methodDescriptor({detail::HybridData::kJavaDescriptor}, "V").c_str());
    local_ref<detail::HybridData> hybrid = makeHybridData(std::move(peer));
    auto made = adopt_local<JObject>(env->NewObject(javaClass().get(), constructor, hybrid.get()));
    throwPendingJniExceptionAsCppException();
    throwCppExceptionIf(!made);
    return made;
  }

  // A static "initHybrid" native: a default-made peer in a new holder.
  static jobject initHybrid(JNIEnv* env, jclass) noexcept {
    return jniEntry(env, [] { return makeHybridData(std::make_unique<T>()).release(); });
  }
};

}  // namespace velkor::jni
