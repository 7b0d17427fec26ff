// The shape every Java-backed service peer shares: the native part of a Java hybrid object,
// made by the object's "initHybrid" native. The Java object owns the peer, so the peer keeps
// only a weak reference back to it: a global one would keep the pair from ever being collected.
#pragma once

#include <memory>

#include <jni.h>

#include "zxjni/Hybrid.h"

namespace plimo::services::android {

template <class T>
class JavaServicePeer : public velkor::jni::HybridClass<T> {
 public:
  // std::bad_alloc when JNI cannot make the weak reference.
  explicit JavaServicePeer(jobject javaObject)
      : javaObject_(velkor::jni::alias_ref<velkor::jni::JObject>(javaObject)) {}

  // A local reference to the Java object, or null once it has been collected (between its
  // collection and the release of its holder, which deletes this peer).
  velkor::jni::local_ref<velkor::jni::JObject> liveJavaObject() const { return javaObject_.lock(); }

  // The instance native "initHybrid": a new T over the calling object, in a new holder.
  static jobject initHybridNative(JNIEnv* env, jobject self) noexcept {
    return velkor::jni::runNative(env, [&]() -> jobject {
      return velkor::jni::createHybridData(std::make_unique<T>(self)).release();
    });
  }
  static JNINativeMethod initHybridMethod() {
    return velkor::jni::nativeMethod("initHybrid", "()Lcom/velkor/jni/HybridData;",
                                     reinterpret_cast<void*>(&initHybridNative));
  }

  // A no-argument Java method of T's class, looked up once per process by the caller's static.
  static jmethodID method(const char* name, const char* descriptor) {
    return T::javaClass()->getMethod(name, descriptor);
  }

 private:
  velkor::jni::weak_ref<velkor::jni::JObject> javaObject_;
};

// The descriptor of every promise-taking request method.
inline constexpr const char* kPromiseRequestDescriptor =
    "(Lcom/velkor/promisebridge/NativeDataPromise;)V";

}  // namespace plimo::services::android
