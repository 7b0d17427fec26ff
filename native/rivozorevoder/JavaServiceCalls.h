// The steps every create and destroy operation of the host shares: ask the Java host for a
// service object, find the native peer behind it, and tell Java to release it. Method ids are
// looked up once per call site (a failed lookup is tried again next time); local references
// end with the operation; a pending Java exception continues as a native exception.
#pragma once

#include <atomic>

#include <jni.h>

#include "zxjni/Hybrid.h"

namespace plimo::services::android {

// A method id kept for one call site, looked up on first use; a failed lookup leaves it unset.
class CachedMethod {
 public:
  template <class Lookup>
  jmethodID get(Lookup&& lookup) {
    jmethodID id = id_.load(std::memory_order_acquire);
    if (id == nullptr) {
      id = lookup();
      id_.store(id, std::memory_order_release);
    }
    return id;
  }

 private:
  std::atomic<jmethodID> id_{nullptr};
};

// Calls `method` (no arguments, an object result) on the Java host; the result may be null.
inline velkor::jni::local_ref<velkor::jni::JObject> callJavaCreate(jobject javaHost,
                                                                   jmethodID method) {
  JNIEnv* env = velkor::jni::Environment::current();
  auto result =
      velkor::jni::adopt_local<velkor::jni::JObject>(env->CallObjectMethod(javaHost, method));
  velkor::jni::throwPendingJniExceptionAsCppException();
  return result;
}

// Calls a no-argument void method (a destroy) on the Java host.
inline void callJavaVoid(jobject javaHost, jmethodID method) {
  velkor::jni::Environment::current()->CallVoidMethod(javaHost, method);
  velkor::jni::throwPendingJniExceptionAsCppException();
}

// Holds the monitor of a hybrid Java object's destructor object, which every release of its
// peer takes (the holder's reset and its cleaner): while held, the peer is not freed, so a peer
// found by its Java object may be read. Held from the Java answer until the host has stored
// what it takes of the peer; no Java method is called while it is held.
class PeerPin {
 public:
  PeerPin() = default;
  // Pins the peer of `object`, a Java object of Peer's class (null pins nothing).
  template <class Peer>
  static PeerPin of(velkor::jni::alias_ref<velkor::jni::JObject> object) {
    PeerPin pin;
    // An object of another class has no peer: the lookup that follows throws.
    if (!object || !object->isInstanceOf(velkor::jni::cachedJavaClass<Peer>())) return pin;
    static const bool classBase =
        velkor::jni::isHybridClassBase(velkor::jni::getObjectClass(object));
    velkor::jni::local_ref<velkor::jni::JObject> holder;
    if (classBase) {
      holder = velkor::jni::make_local(object);
    } else {
      static const jfieldID field =
          velkor::jni::detail::lookupHybridDataField(velkor::jni::cachedJavaClass<Peer>());
      holder = velkor::jni::adopt_local<velkor::jni::JObject>(
          velkor::jni::Environment::current()->GetObjectField(object.get(), field));
      if (!holder) return pin;  // no peer: the lookup that follows throws
    }
    auto destructor = velkor::jni::getDestructor<Peer>(holder);
    if (!destructor) return pin;
    JNIEnv* env = velkor::jni::Environment::current();
    if (env->MonitorEnter(destructor.get()) != JNI_OK)
      velkor::jni::throwPendingJniExceptionAsCppException();
    pin.destructor_ = velkor::jni::make_global(
        velkor::jni::alias_ref<velkor::jni::JObject>(static_cast<jobject>(destructor.get())));
    return pin;
  }
  PeerPin(PeerPin&& other) noexcept : destructor_(std::move(other.destructor_)) {}
  PeerPin& operator=(PeerPin&& other) noexcept {
    release();
    destructor_ = std::move(other.destructor_);
    return *this;
  }
  ~PeerPin() { release(); }
  void release() noexcept {
    if (!destructor_) return;
    velkor::jni::Environment::current()->MonitorExit(destructor_.get());
    destructor_.reset();
  }

 private:
  velkor::jni::global_ref<velkor::jni::JObject> destructor_;
};

// A Java service object and its native peer; both null for a null Java answer. The peer stays
// pinned while the answer lives.
template <class Peer>
struct JavaPeer {
  velkor::jni::local_ref<velkor::jni::JObject> object;
  Peer* peer = nullptr;
  PeerPin pin;
};

// The create steps for a peer of type Peer whose Java objects implement the interface Interface
// (both name their Java type in kJavaDescriptor). An object without a native peer (of another
// class, or released) throws java.lang.NullPointerException as a native exception.
template <class Interface, class Peer>
JavaPeer<Peer> askJavaForPeer(jobject javaHost, jclass hostClass, const char* method,
                              CachedMethod& cache) {
  jmethodID id = cache.get(
      [&] { return velkor::jni::getMethodReturningObject<Interface>(hostClass, method); });
  JavaPeer<Peer> answer{callJavaCreate(javaHost, id), nullptr, PeerPin()};
  if (answer.object) {
    answer.pin = PeerPin::of<Peer>(answer.object);
    answer.peer = velkor::jni::nativePeerOf<Peer>(answer.object);
  }
  return answer;
}

// The destroy call: the Java method of that name, no arguments, no result.
inline void tellJavaToDestroy(jobject javaHost, jclass hostClass, const char* method,
                              CachedMethod& cache) {
  jmethodID id = cache.get([&] { return velkor::jni::getVoidMethod(hostClass, method); });
  callJavaVoid(javaHost, id);
}

}  // namespace plimo::services::android
