// The native peer of Java's SpeedDataProviderImpl: every speed Java pushes becomes the speed
// provider's latest sample.
#pragma once

#include <memory>

#include "effects-framework/AREngineServices/SpeedDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "zxjni/Hybrid.h"

namespace plimo::dataprovider::android {

class FXBRIDGE_EXPORT SpeedDataProviderAndroid
    : public velkor::jni::HybridClass<SpeedDataProviderAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/speed/implementation/"
      "SpeedDataProviderImpl;";

  SpeedDataProviderAndroid();
  ~SpeedDataProviderAndroid() override;

  // "initHybrid" and "setData".
  static void registerNatives();

  // Stored unchanged, with no unit.
  void setData(float speed);
  std::shared_ptr<SpeedDataProvider> getSpeedSource() { return source_; }

 private:
  std::shared_ptr<SpeedDataProvider> source_;
};

}  // namespace plimo::dataprovider::android
