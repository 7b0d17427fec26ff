#include "native/rivozorevoder/services/camerashare/CameraShareServiceAndroid.h"

#include <map>
#include <string>

namespace plimo::services::android {

namespace jni = velkor::jni;

namespace {

void nativeSetEffectArgumentsJson(JNIEnv* env, jobject self, jstring text) {
  jni::withPeer<CameraShareServiceAndroid>(
      env, self, [&](CameraShareServiceAndroid& peer) { peer.setEffectArgumentsJson(text); });
}

void nativeSetDeeplinkTextureMap(JNIEnv* env, jobject self, jobject map) {
  jni::withPeer<CameraShareServiceAndroid>(
      env, self, [&](CameraShareServiceAndroid& peer) { peer.setDeeplinkTextureMap(map); });
}

}  // namespace

CameraShareServiceAndroid::CameraShareServiceAndroid()
    : service_(std::make_shared<CameraShareService>()) {}

CameraShareServiceAndroid::~CameraShareServiceAndroid() = default;

void CameraShareServiceAndroid::registerNatives() {
  using jni::nativeMethod;
  javaClass()->registerNatives({
      nativeMethod("initHybrid", "()Lcom/velkor/jni/HybridData;",
                   reinterpret_cast<void*>(&CameraShareServiceAndroid::initHybrid)),
      nativeMethod("nativeSetEffectArgumentsJSON", "(Ljava/lang/String;)V",
                   reinterpret_cast<void*>(&nativeSetEffectArgumentsJson)),
      nativeMethod("nativeSetDeeplinkTextureMap", "(Ljava/util/Map;)V",
                   reinterpret_cast<void*>(&nativeSetDeeplinkTextureMap)),
  });
}

std::shared_ptr<ICameraShareService> CameraShareServiceAndroid::getCameraShareService() {
  return service_;
}

std::shared_ptr<IDeepLinkTextureService> CameraShareServiceAndroid::getDeepLinkTextureService() {
  return service_;
}

void CameraShareServiceAndroid::setEffectArgumentsJson(jstring text) {
  service_->setEffectArgumentsJson(jni::stringArgument(text));
}

void CameraShareServiceAndroid::setDeeplinkTextureMap(jobject map) {
  if (map == nullptr) jni::throwNewJavaException("java/lang/NullPointerException", "map");
  std::map<std::string, std::string> paths;
  jni::forEachMapEntry<jni::JString, jni::JString>(
      jni::alias_ref<jni::JObject>(map),
      [&](const jni::local_ref<jni::JString>& key, const jni::local_ref<jni::JString>& value) {
        if (!key || !value) {
          jni::throwNewJavaException("java/lang/NullPointerException",
                                     "Deep-link texture map entries must not be null.");
        }
        paths[key->toStdString()] = value->toStdString();
      });
  service_->setDeepLinkTexturePaths(paths);
}

}  // namespace plimo::services::android
