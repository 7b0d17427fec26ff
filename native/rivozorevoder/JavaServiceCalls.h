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

// A Java service object and its native peer; both null for a null Java answer. The peer is
// kept while the answer lives: Java releasing it meanwhile frees it when the answer ends.
template <class Peer>
struct JavaPeer {
  velkor::jni::local_ref<velkor::jni::JObject> object;
  Peer* peer = nullptr;
  velkor::jni::KeptPeer<Peer> kept;
};

// The create steps for a peer of type Peer whose Java objects implement the interface Interface
// (both name their Java type in kJavaDescriptor). An object without a native peer (of another
// class, or released) throws java.lang.NullPointerException as a native exception.
template <class Interface, class Peer>
JavaPeer<Peer> askJavaForPeer(jobject javaHost, jclass hostClass, const char* method,
                              CachedMethod& cache) {
  jmethodID id = cache.get(
      [&] { return velkor::jni::getMethodReturningObject<Interface>(hostClass, method); });
  JavaPeer<Peer> answer{callJavaCreate(javaHost, id), nullptr, {}};
  if (answer.object) {
    answer.kept = velkor::jni::keepPeerOf<Peer>(answer.object);
    answer.peer = answer.kept.get();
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
