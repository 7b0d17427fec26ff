// The locale service on Android: the native peer of the Java LocaleServiceImpl, which pushes
// the device's locale identifier into the service it shares with the host.
#pragma once

#include <memory>

#include "effects-framework/AREngineServices/DeviceLocaleService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT LocaleServiceAndroid : public velkor::jni::HybridClass<LocaleServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/locale/implementation/LocaleServiceImpl;";

  LocaleServiceAndroid();
  // "initHybrid" and "nativeSetDeviceLocaleIdentifier".
  static void registerNatives();

  virtual std::shared_ptr<DeviceLocaleService> getService();

 private:
  std::shared_ptr<DeviceLocaleService> service_;
};

}  // namespace plimo::services::android
