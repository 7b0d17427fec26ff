// The binding templates every Java-facing library instantiates: class lookups cached for the
// process, checked casts with fixed Java exceptions, cursors over Java iterables and maps,
// boxing of java.lang numbers, hybrid objects that pair a Java object with its native peer, and
// the trampoline that runs a native's body.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "zxjni/CoreClasses.h"
#include "zxjni/Environment.h"
#include "zxjni/Exceptions.h"
#include "zxjni/HybridData.h"
#include "zxjni/References.h"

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

// The wrapper type's Java class, looked up once and kept for the process. A missing class
// continues as JniException; a failed lookup is tried again on the next call.
template <class T>
alias_ref<JClass> cachedJavaClass() {
  static const alias_ref<JClass> type = findClassStatic(javaClassName<T>().c_str());
  return type;
}

// The text of the object's toString().
inline std::string objectToString(alias_ref<JObject> object) { return object->toString(); }

// A Java reference as the target wrapper type: null gives null; an object of another class
// throws java/lang/ClassCastException "Tried to cast from %s to %s.".
template <class T>
local_ref<T> checkedCast(alias_ref<JObject> object) {
  if (!object) return nullptr;
  alias_ref<JClass> target = cachedJavaClass<T>();
  if (!target) {
    throwNewJavaException("java/lang/ClassCastException", "Could not find class %s.",
                          javaClassName<T>().c_str());
  }
  local_ref<JClass> actual = object->getClass();
  if (!target->isAssignableFrom(actual)) {
    std::string from = objectToString(actual);
    throwNewJavaException("java/lang/ClassCastException", "Tried to cast from %s to %s.",
                          from.c_str(), javaClassName<T>().c_str());
  }
  return static_ref_cast<T>(make_local(object));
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

// Stores a peer into a HybridData$Destructor; the Java side owns it from then on. A second
// peer for one destructor stops the process.
inline void storeNativePointer(alias_ref<detail::HybridDestructor> destructor,
                               std::unique_ptr<detail::BaseHybridClass> peer) {
  static const jfieldID pointerField =
      cachedJavaClass<detail::HybridDestructor>()->getField("mNativePointer", "J");
  JNIEnv* env = Environment::current();
  const jlong stored = env->GetLongField(destructor.get(), pointerField);
  if (peer && stored != 0) {
    assertInternal("Fatal error (%s:%d): Attempt to set C++ native pointer twice", "zxjni/Hybrid",
                   54);
  }
  env->SetLongField(destructor.get(), pointerField,
                    static_cast<jlong>(reinterpret_cast<intptr_t>(peer.get())));
  peer.release();
}

namespace detail {
inline jfieldID destructorFieldOf(alias_ref<JClass> type) {
  return type->getField("mDestructor", "Lcom/velkor/jni/HybridData$Destructor;");
}

// The peer stored for a Java hybrid object of the class J names (through its own destructor
// when the class derives from HybridClassBase, else through its "mHybridData"), never null:
// a missing holder or an empty one throws java/lang/NullPointerException.
template <class J>
BaseHybridClass* nativePointerOf(alias_ref<JObject> object) {
  JNIEnv* env = Environment::current();
  if (!object) {
    throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  static const bool derivesFromBase =
      cachedJavaClass<JHybridClassBase>()->isAssignableFrom(object->getClass());
  local_ref<HybridDestructor> destructor;
  if (derivesFromBase) {
    static const jfieldID destructorField = destructorFieldOf(cachedJavaClass<JHybridClassBase>());
    destructor = adopt_local<HybridDestructor>(env->GetObjectField(object.get(), destructorField));
  } else {
    static const jfieldID dataField =
        cachedJavaClass<J>()->getField("mHybridData", "Lcom/velkor/jni/HybridData;");
    local_ref<JObject> data = adopt_local<JObject>(env->GetObjectField(object.get(), dataField));
    if (!data) {
      throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
    }
    static const jfieldID destructorField = destructorFieldOf(cachedJavaClass<HybridData>());
    destructor = adopt_local<HybridDestructor>(env->GetObjectField(data.get(), destructorField));
  }
  static const jfieldID pointerField =
      cachedJavaClass<HybridDestructor>()->getField("mNativePointer", "J");
  const jlong pointer = env->GetLongField(destructor.get(), pointerField);
  if (pointer == 0) {
    throwNewJavaException("java/lang/NullPointerException", "java.lang.NullPointerException");
  }
  return reinterpret_cast<BaseHybridClass*>(static_cast<intptr_t>(pointer));
}
}  // namespace detail

// A new Java HybridData that owns the peer. The peer is deleted when a step before the store
// fails.
inline local_ref<detail::HybridData> makeHybridData(std::unique_ptr<detail::BaseHybridClass> peer) {
  local_ref<detail::HybridData> data = detail::HybridData::create();
  static const jfieldID destructorField =
      detail::destructorFieldOf(cachedJavaClass<detail::HybridData>());
  JNIEnv* env = Environment::current();
  local_ref<detail::HybridDestructor> destructor =
      adopt_local<detail::HybridDestructor>(env->GetObjectField(data.get(), destructorField));
  storeNativePointer(destructor, std::move(peer));
  return data;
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

  // The peer of a Java object of T's class. A missing holder or an empty one throws
  // java/lang/NullPointerException; a peer of another type stops the process.
  static T* nativePeer(alias_ref<JObject> object) {
    T* peer = dynamic_cast<T*>(detail::nativePointerOf<JavaPart>(object));
    if (peer == nullptr) {
      assertInternal("Assert (%s:%d): Incorrect C++ type in hybrid field", "zxjni/Hybrid", 279);
    }
    return peer;
  }

  // A new Java object of T's class that owns a new peer made from `args`.
  template <class... Args>
  static local_ref<JavaPart> newJavaObject(Args&&... args) {
    alias_ref<JClass> type = cachedJavaClass<JavaPart>();
    static const bool derivesFromBase = cachedJavaClass<JHybridClassBase>()->isAssignableFrom(type);
    std::unique_ptr<detail::BaseHybridClass> peer(new T(std::forward<Args>(args)...));
    JNIEnv* env = Environment::current();
    if (derivesFromBase) {
      static const jmethodID constructor = type->getMethod("<init>", "()V");
      jobject made = env->NewObject(type.get(), constructor);
      throwPendingJniExceptionAsCppException();
      throwCppExceptionIf(made == nullptr);
      local_ref<JavaPart> object = adopt_local<JavaPart>(made);
      static const jfieldID destructorField =
          detail::destructorFieldOf(cachedJavaClass<JHybridClassBase>());
      local_ref<detail::HybridDestructor> destructor =
          adopt_local<detail::HybridDestructor>(env->GetObjectField(made, destructorField));
      storeNativePointer(destructor, std::move(peer));
      return object;
    }
    local_ref<detail::HybridData> data = makeHybridData(std::move(peer));
    static const jmethodID constructor =
        type->getMethod("<init>", "(Lcom/velkor/jni/HybridData;)V");
    jobject made = env->NewObject(type.get(), constructor, data.get());
    throwPendingJniExceptionAsCppException();
    throwCppExceptionIf(made == nullptr);
    return adopt_local<JavaPart>(made);
  }
};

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

// One entry of a RegisterNatives table.
inline JNINativeMethod nativeMethod(const char* name, const char* descriptor, void* function) {
  return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(descriptor), function};
}

// A jstring argument as text; null throws java/lang/NullPointerException.
inline std::string stringArgument(jstring text) { return alias_ref<JString>(text)->toStdString(); }

}  // namespace velkor::jni
