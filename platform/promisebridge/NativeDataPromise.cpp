#include "promisebridge/NativeDataPromise.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include <jni.h>

#include "zxjni/Hybrid.h"

namespace promisebridge {
namespace {

namespace jni = velkor::jni;

// The Java object keeps the adapter's address until it is answered or collected.
NativeDataPromiseAdapter* adapterAt(jlong pointer) {
  if (pointer == 0) throw std::future_error(std::future_errc::promise_already_satisfied);
  return reinterpret_cast<NativeDataPromiseAdapter*>(pointer);
}

// A value leaves the adapter with the promise: an answer may come in several values (the asset
// service's chunks), and a standard adapter refuses a second one itself.
void resolveNative(JNIEnv* env, jclass, jlong pointer, jobject value) {
  jni::runNative(env, [&] { adapterAt(pointer)->onValue(jni::alias_ref<jni::JObject>(value)); });
}

// A failure is the last answer: Java clears its pointer once this returns normally.

void rejectNative(JNIEnv* env, jclass, jlong pointer, jstring message) {
  jni::runNative(env, [&] {
    NativeDataPromiseAdapter* adapter = adapterAt(pointer);
    std::string text = message == nullptr ? std::string() : jni::stringArgument(message);
    adapter->onException(std::make_exception_ptr(std::runtime_error(text)));
    delete adapter;
  });
}

void releaseNative(JNIEnv* env, jclass, jlong pointer) {
  jni::runNative(env, [&] { delete reinterpret_cast<NativeDataPromiseAdapter*>(pointer); });
}

void registerNativesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    jni::cachedJavaClass<JNativeDataPromise>()->registerNatives({
        jni::nativeMethod("nativeResolve", "(JLjava/lang/Object;)V",
                          reinterpret_cast<void*>(&resolveNative)),
        jni::nativeMethod("nativeReject", "(JLjava/lang/String;)V",
                          reinterpret_cast<void*>(&rejectNative)),
        jni::nativeMethod("nativeRelease", "(J)V", reinterpret_cast<void*>(&releaseNative)),
    });
  });
}

}  // namespace

NativeDataPromiseAdapter::~NativeDataPromiseAdapter() = default;

jni::local_ref<JNativeDataPromise> newNativeDataPromise(
    std::unique_ptr<NativeDataPromiseAdapter> adapter) {
  registerNativesOnce();
  static const jmethodID constructor =
      jni::cachedJavaClass<JNativeDataPromise>()->getMethod("<init>", "(J)V");
  JNIEnv* env = jni::Environment::current();
  auto promise = jni::adopt_local<JNativeDataPromise>(
      env->NewObject(jni::cachedJavaClass<JNativeDataPromise>().get(), constructor,
                     static_cast<jlong>(reinterpret_cast<intptr_t>(adapter.get()))));
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(!promise);
  adapter.release();
  return promise;
}

}  // namespace promisebridge
