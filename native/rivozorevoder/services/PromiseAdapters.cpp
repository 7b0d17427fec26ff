#include "native/rivozorevoder/services/PromiseAdapters.h"

#include "zxjni/Hybrid.h"

namespace plimo::services::android {

namespace jni = velkor::jni;

std::string StringPromiseAdapter::convert(jni::alias_ref<jni::JObject> value) {
  jni::local_ref<jni::JString> text = jni::checkedCast<jni::JString>(value);
  return text ? text->toStdString() : std::string();
}

int32_t IntPromiseAdapter::convert(jni::alias_ref<jni::JObject> value) {
  jni::local_ref<jni::JInteger> number = jni::checkedCast<jni::JInteger>(value);
  if (!number) {
    jni::throwNewJavaException("java/lang/NullPointerException", "null Integer answer");
  }
  return jni::unbox<jni::JInteger>(number);
}

std::future<std::string> requestString(jobject javaObject, jmethodID method) {
  return promisebridge::requestWithPromise(
      std::make_unique<StringPromiseAdapter>(), [&](jobject promise) {
        jni::Environment::current()->CallVoidMethod(javaObject, method, promise);
      });
}

}  // namespace plimo::services::android
