// The adapters of the promise bridge that several services share: a Java String as UTF-8 and a
// Java Integer as a 32-bit integer. A value of another class raises ClassCastException into
// Java's answer and stores nothing.
#pragma once

#include <cstdint>
#include <string>

#include "native/rivozorevoder/FxBridgeExport.h"
#include "promisebridge/NativeDataPromise.h"

namespace plimo::services::android {

// A null String is the empty string.
class FXBRIDGE_EXPORT StringPromiseAdapter : public promisebridge::PromiseAdapter<std::string> {
 protected:
  std::string convert(velkor::jni::alias_ref<velkor::jni::JObject> value) override;
};

// A null Integer raises NullPointerException and stores nothing.
class FXBRIDGE_EXPORT IntPromiseAdapter : public promisebridge::PromiseAdapter<int32_t> {
 protected:
  int32_t convert(velkor::jni::alias_ref<velkor::jni::JObject> value) override;
};

// One string request on `javaObject`: the method takes the promise and returns nothing.
FXBRIDGE_EXPORT std::future<std::string> requestString(jobject javaObject, jmethodID method);

}  // namespace plimo::services::android
