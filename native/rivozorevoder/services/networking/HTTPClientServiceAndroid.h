// The HTTP client service on Android: a plain native object over a Java HTTPClientService (no
// hybrid peer). Each request goes to Java at once with a data promise; Java performs it and
// completes the response future later, from any thread.
#pragma once

#include <future>
#include <memory>

#include <jni.h>

#include "effects-framework/fx/services/IHTTPClientService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "promisebridge/NativeDataPromise.h"
#include "zxjni/CoreClasses.h"
#include "zxjni/References.h"

namespace plimo::services::android {

// Reads a Java HTTPClientResponseHandler$HTTPResponse: the status and a copy of the body
// bytes; a null body is empty content. Any status is an answer.
class FXBRIDGE_EXPORT HTTPResponsePromiseAdapter
    : public promisebridge::PromiseAdapter<std::shared_ptr<HTTPResponse>> {
 protected:
  std::shared_ptr<HTTPResponse> convert(
      velkor::jni::alias_ref<velkor::jni::JObject> value) override;
};

class FXBRIDGE_EXPORT HTTPClientServiceAndroid : public IHTTPClientService {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/networking/interfaces/HTTPClientService;";

  // std::bad_alloc when JNI cannot make the global reference.
  static std::shared_ptr<HTTPClientServiceAndroid> create(jobject javaService);
  explicit HTTPClientServiceAndroid(jobject javaService);
  ~HTTPClientServiceAndroid() override;

  // On the calling thread: Java gets the promise, url, method, body and the header names and
  // values as two arrays in order. A Java exception continues here and no future is returned.
  std::future<std::shared_ptr<HTTPResponse>> sendRequest(const HTTPRequest& request) override;

 private:
  velkor::jni::global_ref<velkor::jni::JObject> javaService_;
};

}  // namespace plimo::services::android
