// The native peer of Java's OpticalFlowProviderImpl: owns the optical-flow provider, takes the
// camera's image description and every frame's luma plane, and computes the flow at once, one
// frame at a time.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <jni.h>

#include "effects-framework/AREngineServices/OpticalFlowDataProvider.h"
#include "effects-framework/GraphicsEngineUtil/android/Logger.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "servicehost/FrameConsumers.h"
#include "zxjni/Hybrid.h"

namespace plimo::dataprovider::android {

class FXBRIDGE_EXPORT OpticalFlowProviderAndroid
    : public velkor::jni::HybridClass<OpticalFlowProviderAndroid>,
      public services::android::OpticalFlowFrameConsumer {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/opticalflow/implementation/"
      "OpticalFlowProviderImpl;";

  OpticalFlowProviderAndroid();
  ~OpticalFlowProviderAndroid() override;

  // "initHybrid" and "destroy" (which leaves the peer as it is).
  static void registerNatives();

  void setupImageSource(int32_t width, int32_t height, int32_t yRowStride, int32_t rotation,
                        bool mirror) override;
  // A frame that does not hold (height - 1) x row stride + width bytes, or whose stride is
  // below its width, is dropped with a soft error before anything is read.
  void updateFrame(jbyteArray frame) override;
  void updateFrame(jobject yPlane) override;

  std::shared_ptr<OpticalFlowDataProvider> getProvider() { return provider_; }

  // The host's way to the peer: cleared first by the destructor, which waits for a use under
  // way (frames call no Java), so a peer the app releases early leaves no stale pointer.
  std::shared_ptr<services::android::PeerLink<OpticalFlowProviderAndroid>> link() const {
    return link_;
  }

 private:
  void processLocked(const uint8_t* data, int64_t size);

  platform::AndroidLogger logger_;
  std::mutex mutex_;
  fx::FrameDescription description_;
  std::vector<uint8_t> copy_;
  std::shared_ptr<OpticalFlowDataProvider> provider_;
  std::shared_ptr<services::android::PeerLink<OpticalFlowProviderAndroid>> link_;
};

}  // namespace plimo::dataprovider::android
