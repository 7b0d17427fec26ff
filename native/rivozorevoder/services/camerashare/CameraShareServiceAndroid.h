// The camera-share service on Android: the native peer of the Java CameraShareServiceImpl,
// which hands the effect arguments (JSON text) and the deep-link textures (name to image path)
// to the service it shares with the host under both of the service's interfaces.
#pragma once

#include <memory>

#include <jni.h>

#include "effects-framework/AREngineServices/CameraShareService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT CameraShareServiceAndroid
    : public velkor::jni::HybridClass<CameraShareServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/camerashare/implementation/"
      "CameraShareServiceImpl;";

  CameraShareServiceAndroid();
  virtual ~CameraShareServiceAndroid();

  // "initHybrid", "nativeSetEffectArgumentsJSON" and "nativeSetDeeplinkTextureMap".
  static void registerNatives();

  virtual std::shared_ptr<ICameraShareService> getCameraShareService();
  virtual std::shared_ptr<IDeepLinkTextureService> getDeepLinkTextureService();

  // The natives. A map with a key or value that is null or not a String is refused whole with
  // a Java exception; the textures stay as they were.
  void setEffectArgumentsJson(jstring text);
  void setDeeplinkTextureMap(jobject map);

 private:
  std::shared_ptr<CameraShareService> service_;
};

}  // namespace plimo::services::android
