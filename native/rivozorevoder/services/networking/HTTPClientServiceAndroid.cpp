#include "native/rivozorevoder/services/networking/HTTPClientServiceAndroid.h"

#include <cstdint>
#include <vector>

#include "effects-framework/platform/io/MemoryInputStream.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

struct JHTTPResponse : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/networking/implementation/"
      "HTTPClientResponseHandler$HTTPResponse;";
};

constexpr const char* kSendRequestDescriptor =
    "(Lcom/velkor/promisebridge/NativeDataPromise;Ljava/lang/String;Ljava/lang/String;"
    "Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;)V";

// A String[] of `count` slots, slot i filled by text(i).
template <class Text>
jni::local_ref<jni::JObject> stringArray(size_t count, Text&& text) {
  JNIEnv* env = jni::Environment::current();
  auto array = jni::adopt_local<jni::JObject>(env->NewObjectArray(
      static_cast<jsize>(count), jni::cachedJavaClass<jni::JString>().get(), nullptr));
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(!array);
  for (size_t i = 0; i < count; ++i) {
    jni::local_ref<jni::JString> slot = jni::make_jstring(text(i));
    env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), static_cast<jsize>(i),
                               slot.get());
    jni::throwPendingJniExceptionAsCppException();
  }
  return array;
}

}  // namespace

std::shared_ptr<HTTPResponse> HTTPResponsePromiseAdapter::convert(
    jni::alias_ref<jni::JObject> value) {
  jni::local_ref<JHTTPResponse> answer = jni::checkedCast<JHTTPResponse>(value);
  if (!answer) jni::throwNewJavaException("java/lang/NullPointerException", "null HTTP response");
  static const jfieldID statusField =
      jni::cachedJavaClass<JHTTPResponse>()->getField("statusCode", "I");
  static const jfieldID contentField =
      jni::cachedJavaClass<JHTTPResponse>()->getField("content", "[B");
  JNIEnv* env = jni::Environment::current();
  auto response = std::make_shared<HTTPResponse>();
  response->statusCode = env->GetIntField(answer.get(), statusField);
  auto content = jni::adopt_local<jni::JObject>(env->GetObjectField(answer.get(), contentField));
  std::vector<uint8_t> bytes;
  if (content) {
    auto array = static_cast<jbyteArray>(content.get());
    bytes.resize(static_cast<size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    jni::throwPendingJniExceptionAsCppException();
  }
  response->content = std::make_unique<platform::MemoryInputStream>(std::move(bytes));
  return response;
}

std::shared_ptr<HTTPClientServiceAndroid> HTTPClientServiceAndroid::create(jobject javaService) {
  return std::make_shared<HTTPClientServiceAndroid>(javaService);
}

HTTPClientServiceAndroid::HTTPClientServiceAndroid(jobject javaService)
    : javaService_(jni::make_global(jni::alias_ref<jni::JObject>(javaService))) {}

HTTPClientServiceAndroid::~HTTPClientServiceAndroid() = default;

std::future<std::shared_ptr<HTTPResponse>> HTTPClientServiceAndroid::sendRequest(
    const HTTPRequest& request) {
  jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<HTTPClientServiceAndroid>();
  const jmethodID send = type->getMethod("sendRequest", kSendRequestDescriptor);
  jni::local_ref<jni::JObject> names =
      stringArray(request.headers.size(), [&](size_t i) { return request.headers[i].first; });
  jni::local_ref<jni::JObject> values =
      stringArray(request.headers.size(), [&](size_t i) { return request.headers[i].second; });
  jni::local_ref<jni::JString> url = jni::make_jstring(request.url);
  jni::local_ref<jni::JString> method = jni::make_jstring(request.method);
  jni::local_ref<jni::JString> body = jni::make_jstring(request.body);
  return promisebridge::requestWithPromise(
      std::make_unique<HTTPResponsePromiseAdapter>(), [&](jobject promise) {
        jni::Environment::current()->CallVoidMethod(javaService_.get(), send, promise, url.get(),
                                                    method.get(), body.get(), names.get(),
                                                    values.get());
      });
}

}  // namespace plimo::services::android
