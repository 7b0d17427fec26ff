#include "native/rivozorevoder/services/locale/LocaleServiceAndroid.h"

#include <jni.h>

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

jobject makePeerNative(JNIEnv* env, jobject) {
  return jni::runNative(env, []() -> jobject {
    return jni::createHybridData(std::make_unique<LocaleServiceAndroid>()).release();
  });
}

// The text is read before the service is changed, so a bad string changes nothing.
void setDeviceLocaleIdentifier(JNIEnv* env, jobject self, jstring identifier) {
  jni::withPeer<LocaleServiceAndroid>(env, self, [&](LocaleServiceAndroid& peer) {
    std::string text = jni::stringArgument(identifier);
    peer.getService()->setDeviceLocaleIdentifier(std::move(text));
  });
}

}  // namespace

LocaleServiceAndroid::LocaleServiceAndroid() : service_(std::make_shared<DeviceLocaleService>()) {}

void LocaleServiceAndroid::registerNatives() {
  javaClass()->registerNatives(
      {jni::nativeMethod("initHybrid", "()Lcom/velkor/jni/HybridData;",
                         reinterpret_cast<void*>(&makePeerNative)),
       jni::nativeMethod("nativeSetDeviceLocaleIdentifier", "(Ljava/lang/String;)V",
                         reinterpret_cast<void*>(&setDeviceLocaleIdentifier))});
}

std::shared_ptr<DeviceLocaleService> LocaleServiceAndroid::getService() { return service_; }

}  // namespace plimo::services::android
