// The shape every Java-backed service peer shares: the native part of a Java hybrid object,
// made by the object's "initHybrid" native with a global reference to it, which the peer
// releases when it dies.
#pragma once

#include <jni.h>

#include <memory>

#include "zxjni/Hybrid.h"

namespace plimo::services::android {

template <class T>
class JavaServicePeer : public velkor::jni::HybridClass<T> {
 public:
  // std::bad_alloc when JNI cannot make the global reference.
  explicit JavaServicePeer(jobject javaObject)
      : javaObject_(
            velkor::jni::make_global(velkor::jni::alias_ref<velkor::jni::JObject>(javaObject))) {}

  jobject javaObject() const { return javaObject_.get(); }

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
  velkor::jni::global_ref<velkor::jni::JObject> javaObject_;
};

// The descriptor of every promise-taking request method.
inline constexpr const char* kPromiseRequestDescriptor =
    "(Lcom/velkor/promisebridge/NativeDataPromise;)V";

}  // namespace plimo::services::android
