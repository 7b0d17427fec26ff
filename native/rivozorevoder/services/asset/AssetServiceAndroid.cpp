#include "native/rivozorevoder/services/asset/AssetServiceAndroid.h"

#include <algorithm>
#include <utility>

#include "effects-framework/platform/io/MemoryInputStream.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

struct JAssetResponse : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/asset/interfaces/AssetResponse;";
};

constexpr const char* kGetAssetDescriptor =
    "(Lcom/velkor/promisebridge/NativeDataPromise;Ljava/lang/String;Ljava/lang/String;)V";

}  // namespace

std::shared_ptr<AssetChunk> readAssetResponse(jni::alias_ref<jni::JObject> response) {
  jni::local_ref<JAssetResponse> answer = jni::checkedCast<JAssetResponse>(response);
  if (!answer) jni::throwNewJavaException("java/lang/NullPointerException", "null asset answer");
  static const jfieldID completedField =
      jni::cachedJavaClass<JAssetResponse>()->getField("completed", "Z");
  static const jfieldID lengthField =
      jni::cachedJavaClass<JAssetResponse>()->getField("length", "I");
  static const jfieldID bufferField =
      jni::cachedJavaClass<JAssetResponse>()->getField("buffer", "[B");
  JNIEnv* env = jni::Environment::current();
  auto chunk = std::make_shared<AssetChunk>();
  const jint length = env->GetIntField(answer.get(), lengthField);
  chunk->completed = env->GetBooleanField(answer.get(), completedField) != JNI_FALSE;
  if (length <= 0) return chunk;
  auto buffer = jni::adopt_local<jni::JObject>(env->GetObjectField(answer.get(), bufferField));
  if (!buffer) return chunk;
  auto array = static_cast<jbyteArray>(buffer.get());
  // Java's length may claim more than its buffer holds.
  const jsize count = std::min(length, env->GetArrayLength(array));
  jbyte* elements = env->GetByteArrayElements(array, nullptr);
  jni::throwCppExceptionIf(elements == nullptr);
  chunk->bytes.assign(reinterpret_cast<const uint8_t*>(elements),
                      reinterpret_cast<const uint8_t*>(elements) + count);
  env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
  return chunk;
}

AssetPromiseAdapter::AssetPromiseAdapter(std::shared_ptr<ExternalAsset> asset)
    : asset_(std::move(asset)) {}

void AssetPromiseAdapter::onValue(jni::alias_ref<jni::JObject> value) {
  std::shared_ptr<AssetChunk> chunk = readAssetResponse(value);
  buffer_.insert(buffer_.end(), chunk->bytes.begin(), chunk->bytes.end());
  if (!chunk->completed) return;
  asset_->complete(std::make_shared<platform::MemoryInputStream>(std::vector<uint8_t>(buffer_)));
  buffer_.clear();
}

void AssetPromiseAdapter::onException(std::exception_ptr) { asset_->fail(); }

std::shared_ptr<AssetServiceAndroid> AssetServiceAndroid::create(jobject javaService) {
  return std::make_shared<AssetServiceAndroid>(javaService);
}

AssetServiceAndroid::AssetServiceAndroid(jobject javaService)
    : javaService_(jni::make_global(jni::alias_ref<jni::JObject>(javaService))) {}

AssetServiceAndroid::~AssetServiceAndroid() = default;

std::shared_ptr<IExternalAsset> AssetServiceAndroid::getAsset(const std::string& name) {
  std::shared_ptr<MediaType> mediaType = mediaTypeForPath(name);
  auto asset = std::make_shared<ExternalAsset>(mediaType);
  if (mediaType->matches("video/*")) {
    asset->complete(std::make_shared<platform::MemoryInputStream>(name));
    return asset;
  }
  const jmethodID getAsset =
      jni::cachedJavaClass<AssetServiceAndroid>()->getMethod("getAsset", kGetAssetDescriptor);
  jni::local_ref<jni::JString> javaName = jni::make_jstring(name);
  jni::local_ref<jni::JString> javaType = jni::make_jstring(mediaType->get());
  auto adapter = std::make_unique<AssetPromiseAdapter>(asset);
  jni::local_ref<promisebridge::JNativeDataPromise> promise =
      promisebridge::newNativeDataPromise(std::move(adapter));
  jni::Environment::current()->CallVoidMethod(javaService_.get(), getAsset, promise.get(),
                                              javaName.get(), javaType.get());
  jni::throwPendingJniExceptionAsCppException();
  return asset;
}

}  // namespace plimo::services::android
