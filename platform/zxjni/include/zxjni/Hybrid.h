// The binding templates every Java-facing library instantiates: class lookups cached for the
// process, checked casts with fixed Java exceptions, cursors over Java iterables and maps,
// boxing of java.lang numbers, and the hybrid peers: how a Java object and its native peer find
// each other. The peer's address sits in a HybridData$Destructor, reached through the object's
// "mHybridData" field or, for a HybridClassBase, through its own "mDestructor". A native call
// and any native holder keep the peer alive while they use it: Java's release only marks a kept
// peer, and the last keep out deletes it. Last, the entry wrapper every native runs in.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <jni.h>

#include "zxjni/CoreClasses.h"
#include "zxjni/Environment.h"
#include "zxjni/Exceptions.h"
#include "zxjni/HybridData.h"
#include "zxjni/References.h"
#include "zxjni/ZxjniExport.h"

namespace velkor::jni {

// Wrapper types of the Java classes the templates use.
struct JBoolean : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Boolean;";
};
struct JInteger : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Integer;";
};
struct JLong : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Long;";
};
struct JDouble : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Double;";
};
struct JIterable : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/lang/Iterable;";
};
struct JMap : JObject {
  static constexpr const char* kJavaDescriptor = "Ljava/util/Map;";
};
struct JHybridClassBase : JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/HybridClassBase;";
};
struct JIteratorHelper : JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/IteratorHelper;";
};
struct JMapIteratorHelper : JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/jni/MapIteratorHelper;";
};

// The class name of a descriptor: "Lcom/x/Y;" gives "com/x/Y"; array descriptors stay whole.
inline std::string classNameOf(const char* descriptor) {
  std::string text(descriptor);
  if (text.size() >= 2 && text.front() == 'L' && text.back() == ';') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The wrapper type's class name, built at first use.
template <class T>
const std::string& javaClassName() {
  static const std::string name = classNameOf(T::kJavaDescriptor);
  return name;
}

// "(" + arguments + ")" + result.
ZXJNI_EXPORT std::string methodDescriptor(std::initializer_list<const char*> arguments,
                                          const char* result);

// The wrapper type's Java class, looked up once and kept for the process. A missing class
// continues as JniException; a failed lookup is tried again on the next call.
template <class T>
alias_ref<JClass> cachedJavaClass() {
  static const alias_ref<JClass> type = findClassStatic(javaClassName<T>().c_str());
  return type;
}

// The text of the object's toString().
inline std::string objectToString(alias_ref<JObject> object) { return object->toString(); }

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
// Requires: the caller keeps the peer otherwise (the pointer alone is freed by Java's release).
ZXJNI_EXPORT HybridPeer* getNativePointer(alias_ref<detail::HybridDestructor> destructor);
// The peer pointer of a HybridData holder (its destructor, then its pointer).
ZXJNI_EXPORT HybridPeer* getHybridData(alias_ref<detail::HybridData> hybrid);
// The peer pointer of any hybrid object, deciding its kind from its class on every call (for
// callers that meet objects of many classes); a null holder throws NullPointerException.
ZXJNI_EXPORT HybridPeer* findNativePointer(alias_ref<JObject> object);

// Stores `peer` in the destructor object, which then owns it. A peer over a peer stops the
// process ("Attempt to set C++ native pointer twice"); storing null releases the previous peer
// as Java's reset does (through the destructor's synchronized destruct(), so it races Java's
// reset and the cleaner safely), and continues a Java exception as JniException.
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
// How a peer is kept alive while native code uses it: a count in the peer. Java's release marks
// the peer released and deletes it only when nothing keeps it; else the last keep out deletes
// it. A released peer is never kept afresh. Nothing here waits: a release that meets a running
// call returns at once, whatever thread or callback it comes from.
struct ZXJNI_EXPORT PeerKeeping {
  static constexpr uint32_t kReleasedBit = 0x80000000u;
  // Keeps the peer unless it is released (false then). Requires: the peer's memory is live for
  // the call (a lock its destructor takes, or a keep held already).
  static bool tryKeep(BaseHybridClass& peer) noexcept;
  // Ends one keep; the last keep of a released peer deletes it.
  static void drop(BaseHybridClass* peer) noexcept;
  // Java lets go of the peer: it is deleted now when nothing keeps it. Requires: the Java field
  // that held the pointer reads 0 already.
  static void release(BaseHybridClass* peer) noexcept;
  static bool released(const BaseHybridClass& peer) noexcept;
};

// The peer of a destructor object, kept for the caller (read under the lock that Java's release
// takes, so never one already freed); 0 stored throws java.lang.NullPointerException.
ZXJNI_EXPORT HybridPeer* keepNativePointer(alias_ref<HybridDestructor> destructor);
// Java's release of the peer at that address (HybridData$Destructor.deleteNative).
ZXJNI_EXPORT void releaseNativePointer(HybridPeer* peer) noexcept;

// Called by withPeer on each native call, with the peer kept, before the body; a throw ends the
// call as the body's would. For tests that walk every native; null (the default) calls nothing.
using CallObserver = void (*)(HybridPeer& peer);
ZXJNI_EXPORT void setCallObserverForTesting(CallObserver observer) noexcept;
ZXJNI_EXPORT CallObserver callObserver() noexcept;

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

namespace detail {
// The peer stored for a Java hybrid object of the class J names (J::kJavaDescriptor; a peer
// type or a wrapper type), never null. Whether the class derives from HybridClassBase is
// decided once, from the first object of that class. A null object, an object of another class
// (a plain Java implementation of the same interface has no peer), a missing holder or an empty
// one throws java/lang/NullPointerException; the object's fields are read only after the check.
template <class J>
local_ref<HybridDestructor> destructorOf(alias_ref<JObject> object) {
  if (!object || !object->isInstanceOf(cachedJavaClass<J>())) {
    throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  static const bool classBase = isHybridClassBase(getObjectClass(object));
  static std::atomic<jfieldID> destructorField{nullptr};
  if (classBase) return readDestructor(object, destructorField);
  static const jfieldID hybridField = lookupHybridDataField(cachedJavaClass<J>());
  auto hybrid =
      adopt_local<HybridData>(Environment::current()->GetObjectField(object.get(), hybridField));
  if (!hybrid) {
    throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  return readDestructor(hybrid, destructorField);
}
template <class J>
HybridPeer* nativePointerOf(alias_ref<JObject> object) {
  return getNativePointer(destructorOf<J>(object));
}
}  // namespace detail

// A keep on a peer of type T: the peer is not deleted while it lives (Java's release meanwhile
// marks it released, and this keep's end deletes it). Moves, does not copy; share() gives a
// handle that copies.
template <class T>
class KeptPeer {
 public:
  KeptPeer() = default;
  // Adopts a keep the caller took on `base`, whose type T part is `peer`.
  KeptPeer(T* peer, HybridPeer* base) noexcept : peer_(peer), base_(base) {}
  KeptPeer(KeptPeer&& other) noexcept : peer_(other.peer_), base_(other.base_) {
    other.peer_ = nullptr;
    other.base_ = nullptr;
  }
  KeptPeer& operator=(KeptPeer&& other) noexcept {
    if (this != &other) {
      reset();
      peer_ = other.peer_;
      base_ = other.base_;
      other.peer_ = nullptr;
      other.base_ = nullptr;
    }
    return *this;
  }
  KeptPeer(const KeptPeer&) = delete;
  KeptPeer& operator=(const KeptPeer&) = delete;
  ~KeptPeer() { reset(); }

  T* get() const noexcept { return peer_; }
  T& operator*() const noexcept { return *peer_; }
  T* operator->() const noexcept { return peer_; }
  explicit operator bool() const noexcept { return peer_ != nullptr; }
  // Whether Java has let go of the peer (it lives on until the last keep ends).
  bool released() const noexcept {
    return base_ != nullptr && detail::PeerKeeping::released(*base_);
  }

  void reset() noexcept {
    if (base_ != nullptr) detail::PeerKeeping::drop(base_);
    peer_ = nullptr;
    base_ = nullptr;
  }
  // The keep as a shared handle, whose last copy ends it (empty for an empty keep). std::bad_alloc
  // ends the keep.
  std::shared_ptr<T> share() && {
    if (peer_ == nullptr) return nullptr;
    HybridPeer* base = base_;
    T* peer = peer_;
    peer_ = nullptr;
    base_ = nullptr;
    return std::shared_ptr<T>(peer, [base](T*) { detail::PeerKeeping::drop(base); });
  }

 private:
  T* peer_ = nullptr;
  HybridPeer* base_ = nullptr;
};

// The peer of type T of a Java object of T's Java class (T::kJavaDescriptor), kept for the
// caller. A null object, an object of another class, a missing holder or an empty one throws
// java/lang/NullPointerException. Requires: T's type info is exported, since the conversion is a
// dynamic_cast; a peer of another type stops the process.
template <class T>
KeptPeer<T> keepPeerOf(alias_ref<JObject> object) {
  HybridPeer* base = detail::keepNativePointer(detail::destructorOf<T>(object));
  T* peer = dynamic_cast<T*>(base);
  if (peer == nullptr) {
    detail::PeerKeeping::drop(base);
    detail::incorrectHybridType();
  }
  return KeptPeer<T>(peer, base);
}
// The same as a shared handle: the peer lives while a copy does.
template <class T>
std::shared_ptr<T> keepPeer(alias_ref<JObject> object) {
  return keepPeerOf<T>(object).share();
}
// A handle that keeps `peer`, or null once Java has let go of it. Requires: the peer's memory
// is live for the call (its destructor takes a lock the caller holds, or the caller keeps it).
template <class T>
std::shared_ptr<T> keepUnlessReleased(T& peer) {
  HybridPeer& base = peer;
  if (!detail::PeerKeeping::tryKeep(base)) return nullptr;
  return KeptPeer<T>(&peer, &base).share();
}
// Whether Java has let go of the peer, which a keep holds alive.
inline bool isReleased(const HybridPeer& peer) noexcept {
  return detail::PeerKeeping::released(peer);
}

// The peer of type T of a Java object of T's Java class, unkept. Requires: nothing can release
// it while the pointer is used (a keep held, or a Java object made here and held only here);
// else take keepPeerOf. A peer of another type stops the process.
template <class T>
T* nativePeerOf(alias_ref<JObject> object) {
  T* peer = dynamic_cast<T*>(detail::nativePointerOf<T>(object));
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
  const std::string& name = javaClassName<T>();
  alias_ref<JClass> target;
  try {
    target = cachedJavaClass<T>();
  } catch (const JniException&) {
    throwNewJavaException("java/lang/ClassCastException", "Could not find class %s.", name.c_str());
  }
  return static_ref_cast<T>(checkedCastTo(object, target, name.c_str()));
}

// Boxes of java.lang: the unboxing method and the static valueOf of each.
template <class Box>
struct BoxTraits;
template <>
struct BoxTraits<JBoolean> {
  using Primitive = bool;
  static constexpr const char* kUnbox = "booleanValue";
  static constexpr const char* kUnboxDescriptor = "()Z";
  static constexpr const char* kValueOfDescriptor = "(Z)Ljava/lang/Boolean;";
  static Primitive call(JNIEnv* env, jobject o, jmethodID m) {
    return env->CallBooleanMethod(o, m) != JNI_FALSE;
  }
};
template <>
struct BoxTraits<JInteger> {
  using Primitive = int32_t;
  static constexpr const char* kUnbox = "intValue";
  static constexpr const char* kUnboxDescriptor = "()I";
  static constexpr const char* kValueOfDescriptor = "(I)Ljava/lang/Integer;";
  static Primitive call(JNIEnv* env, jobject o, jmethodID m) { return env->CallIntMethod(o, m); }
};
template <>
struct BoxTraits<JLong> {
  using Primitive = int64_t;
  static constexpr const char* kUnbox = "longValue";
  static constexpr const char* kUnboxDescriptor = "()J";
  static constexpr const char* kValueOfDescriptor = "(J)Ljava/lang/Long;";
  static Primitive call(JNIEnv* env, jobject o, jmethodID m) { return env->CallLongMethod(o, m); }
};
template <>
struct BoxTraits<JDouble> {
  using Primitive = double;
  static constexpr const char* kUnbox = "doubleValue";
  static constexpr const char* kUnboxDescriptor = "()D";
  static constexpr const char* kValueOfDescriptor = "(D)Ljava/lang/Double;";
  static Primitive call(JNIEnv* env, jobject o, jmethodID m) { return env->CallDoubleMethod(o, m); }
};

// The primitive value of a boxed object. Requires: `box` is not null.
template <class Box>
typename BoxTraits<Box>::Primitive unbox(alias_ref<Box> box) {
  static const jmethodID method =
      cachedJavaClass<Box>()->getMethod(BoxTraits<Box>::kUnbox, BoxTraits<Box>::kUnboxDescriptor);
  auto value = BoxTraits<Box>::call(Environment::current(), box.get(), method);
  throwPendingJniExceptionAsCppException();
  return value;
}

// A new boxed object.
template <class Box>
local_ref<Box> box(typename BoxTraits<Box>::Primitive value) {
  static const jmethodID valueOf =
      cachedJavaClass<Box>()->getStaticMethod("valueOf", BoxTraits<Box>::kValueOfDescriptor);
  JNIEnv* env = Environment::current();
  jobject made;
  if constexpr (std::is_same_v<Box, JBoolean>) {
    made = env->CallStaticObjectMethod(cachedJavaClass<Box>().get(), valueOf,
                                       static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE));
  } else {
    made = env->CallStaticObjectMethod(cachedJavaClass<Box>().get(), valueOf, value);
  }
  throwPendingJniExceptionAsCppException();
  return adopt_local<Box>(made);
}

namespace detail {

// A new walking helper (IteratorHelper, MapIteratorHelper) over `source`, held globally.
template <class Helper>
global_ref<JObject> newWalkHelper(const char* constructorDescriptor, jobject source) {
  static const jmethodID constructor =
      cachedJavaClass<Helper>()->getMethod("<init>", constructorDescriptor);
  JNIEnv* env = Environment::current();
  jobject helper = env->NewObject(cachedJavaClass<Helper>().get(), constructor, source);
  throwPendingJniExceptionAsCppException();
  throwCppExceptionIf(helper == nullptr);
  local_ref<JObject> local = adopt_local<JObject>(helper);
  return make_global(local);
}

// Moves the helper to its next entry; false at the end.
template <class Helper>
bool walkHelperHasNext(const global_ref<JObject>& helper) {
  static const jmethodID hasNext = cachedJavaClass<Helper>()->getMethod("hasNext", "()Z");
  const bool more = Environment::current()->CallBooleanMethod(helper.get(), hasNext) != JNI_FALSE;
  throwPendingJniExceptionAsCppException();
  return more;
}

// The helper's object field of that name, checked-cast to T.
template <class T>
local_ref<T> walkHelperField(const global_ref<JObject>& helper, jfieldID field) {
  local_ref<JObject> raw =
      adopt_local<JObject>(Environment::current()->GetObjectField(helper.get(), field));
  return checkedCast<T>(raw);
}

}  // namespace detail

// Walks a java.lang.Iterable; each element checked-cast to E. Position -1 is the end.
template <class E>
class IterableCursor {
 public:
  static IterableCursor begin(alias_ref<JIterable> iterable) {
    IterableCursor cursor;
    cursor.helper_ =
        detail::newWalkHelper<JIteratorHelper>("(Ljava/lang/Iterable;)V", iterable.get());
    cursor.fetch();
    return cursor;
  }
  static IterableCursor end() { return IterableCursor(); }

  bool operator==(const IterableCursor& other) const { return position_ == other.position_; }
  bool operator!=(const IterableCursor& other) const { return position_ != other.position_; }
  IterableCursor& operator++() {
    fetch();
    return *this;
  }
  alias_ref<E> operator*() const { return current_; }
  int position() const { return position_; }

 private:
  void fetch() {
    static const jfieldID element =
        cachedJavaClass<JIteratorHelper>()->getField("mElement", "Ljava/lang/Object;");
    if (!detail::walkHelperHasNext<JIteratorHelper>(helper_)) {
      position_ = -1;
      current_.reset();
      return;
    }
    ++position_;
    current_ = detail::walkHelperField<E>(helper_, element);
  }

  global_ref<JObject> helper_;
  int position_ = -1;
  local_ref<E> current_;
};

// Walks a java.util.Map; keys checked-cast to K, values to V.
template <class K, class V>
class MapCursor {
 public:
  static MapCursor begin(alias_ref<JMap> map) {
    MapCursor cursor;
    cursor.helper_ = detail::newWalkHelper<JMapIteratorHelper>("(Ljava/util/Map;)V", map.get());
    cursor.fetch();
    return cursor;
  }
  static MapCursor end() { return MapCursor(); }

  bool operator==(const MapCursor& other) const { return position_ == other.position_; }
  bool operator!=(const MapCursor& other) const { return position_ != other.position_; }
  MapCursor& operator++() {
    fetch();
    return *this;
  }
  alias_ref<K> key() const { return key_; }
  alias_ref<V> value() const { return value_; }
  int position() const { return position_; }

 private:
  void fetch() {
    static const jfieldID keyField =
        cachedJavaClass<JMapIteratorHelper>()->getField("mKey", "Ljava/lang/Object;");
    static const jfieldID valueField =
        cachedJavaClass<JMapIteratorHelper>()->getField("mValue", "Ljava/lang/Object;");
    if (!detail::walkHelperHasNext<JMapIteratorHelper>(helper_)) {
      position_ = -1;
      key_.reset();
      value_.reset();
      return;
    }
    ++position_;
    key_ = detail::walkHelperField<K>(helper_, keyField);
    value_ = detail::walkHelperField<V>(helper_, valueField);
  }

  global_ref<JObject> helper_;
  int position_ = -1;
  local_ref<K> key_;
  local_ref<V> value_;
};

// Calls visit(key, value) for every entry of a java.util.Map, each checked-cast to K and V; an
// exception from `visit` or from Java ends the walk.
template <class K, class V, class F>
void forEachMapEntry(alias_ref<JObject> map, F&& visit) {
  for (auto cursor = MapCursor<K, V>::begin(static_ref_cast<JMap>(map));
       cursor != MapCursor<K, V>::end(); ++cursor) {
    local_ref<K> key = make_local(cursor.key());
    local_ref<V> value = make_local(cursor.value());
    visit(key, value);
  }
}

// Runs a native's body in a thread scope; a native exception becomes the pending Java
// exception and the native returns the zero value of its result.
template <class F>
auto runNative(JNIEnv* env, F&& body) noexcept -> decltype(body()) {
  ThreadScope scope(env, internal::CacheEnvTag());
  using Result = decltype(body());
  try {
    return body();
  } catch (...) {
    translatePendingCppExceptionToJavaException();
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
}
// The wrapper for an instance native that runs on the receiver's peer: body(T&), with the peer
// kept for the whole call. Every instance native of a hybrid class runs through it: a release
// from another thread, or from Java inside the call, then frees the peer when the call ends.
template <class T, class F>
auto withPeer(JNIEnv* env, jobject self, F&& body) noexcept -> decltype(body(std::declval<T&>())) {
  return runNative(env, [&] {
    KeptPeer<T> peer = keepPeerOf<T>(self);
    if (detail::CallObserver observer = detail::callObserver()) observer(*peer);
    return body(*peer);
  });
}

// Base of a native peer class T whose Java class is named by T::kJavaDescriptor. Peer classes
// carry their library's export macro, so that their type information is one across libraries.
template <class T, class Base = detail::BaseHybridClass>
class HybridClass : public Base {
 public:
  // The Java side of T.
  struct JavaPart : JObject {
    static constexpr const char* kJavaDescriptor = T::kJavaDescriptor;
  };

  using Base::Base;

  static alias_ref<JClass> javaClass() { return cachedJavaClass<JavaPart>(); }

  // The peer of a Java object of T's class. A missing holder or an empty one throws
  // java/lang/NullPointerException; a peer of another type stops the process.
  static T* nativePeer(alias_ref<JObject> object) { return nativePeerOf<T>(object); }

  // A new Java object of T's class owning a new peer made from `args`: for a HybridClassBase
  // class through its "()V" constructor and own "mDestructor", else through
  // "(Lcom/velkor/jni/HybridData;)V". The peer is deleted when a step before the store fails.
  template <class... Args>
  static local_ref<JavaPart> newJavaObject(Args&&... args) {
    static const bool classBase = isHybridClassBase(javaClass());
    std::unique_ptr<HybridPeer> peer(new T(std::forward<Args>(args)...));
    JNIEnv* env = Environment::current();
    if (classBase) {
      static const jmethodID constructor = javaClass()->getMethod("<init>", "()V");
      auto made = adopt_local<JavaPart>(env->NewObject(javaClass().get(), constructor));
      throwPendingJniExceptionAsCppException();
      throwCppExceptionIf(!made);
      static std::atomic<jfieldID> destructorField{nullptr};
      setNativePointer(detail::readDestructor(made, destructorField), std::move(peer));
      return made;
    }
    static const jmethodID constructor = javaClass()->getMethod(
        "<init>", methodDescriptor({detail::HybridData::kJavaDescriptor}, "V").c_str());
    local_ref<detail::HybridData> hybrid = makeHybridData(std::move(peer));
    auto made = adopt_local<JavaPart>(env->NewObject(javaClass().get(), constructor, hybrid.get()));
    throwPendingJniExceptionAsCppException();
    throwCppExceptionIf(!made);
    return made;
  }

  // A static "initHybrid" native: a default-made peer in a new holder.
  static jobject initHybrid(JNIEnv* env, jclass) noexcept {
    return runNative(env, [] { return makeHybridData(std::make_unique<T>()).release(); });
  }
};

// One entry of a RegisterNatives table.
inline JNINativeMethod nativeMethod(const char* name, const char* descriptor, void* function) {
  return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(descriptor), function};
}

// A jstring argument as text; null throws java/lang/NullPointerException.
inline std::string stringArgument(jstring text) { return alias_ref<JString>(text)->toStdString(); }

}  // namespace velkor::jni
