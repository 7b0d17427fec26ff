// The native peer of Java's SegmentationDataProviderImpl: makes the segmentation provider on
// Java's init, loads its networks once, and converts every camera frame to one I420 image that
// it posts to the provider.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <jni.h>

#include "effects-framework/AREngineServices/SegmentationProvider.h"
#include "effects-framework/GraphicsEngineUtil/android/Logger.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "servicehost/FrameConsumers.h"
#include "zxjni/Hybrid.h"

namespace plimo::dataprovider::android {

class FXBRIDGE_EXPORT SegmentationDataProviderAndroid
    : public velkor::jni::HybridClass<SegmentationDataProviderAndroid>,
      public services::android::SegmentationFrameConsumer {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/segmentation/implementation/"
      "SegmentationDataProviderImpl;";

  SegmentationDataProviderAndroid();
  ~SegmentationDataProviderAndroid() override;

  // "initHybrid", "init", "destroy", "loadModels" and "releaseModels", in one call.
  static void registerNatives();

  // A new provider with the three timings (microseconds) replaces the old one.
  virtual void init(int32_t maxResultAge, int32_t maxWait, int32_t maxQueueAge);
  virtual void destroy();
  void setupImageSourceFacet(const services::android::ImageSourceFacet& facet) override;
  // Once; without a provider nothing is loaded.
  virtual void loadModels(const std::string& initNetPath, const std::string& predictNetPath);
  // Releases the provider too: init again before the next loadModels.
  virtual void releaseModels();
  virtual bool isSegmentationReady();
  // NV21 in one array, or Android YUV_420_888 planes in three direct buffers. A frame whose
  // size is refused, or that does not hold every byte its conversion reads, is dropped with a
  // soft error.
  void writeImage(jbyteArray frame) override;
  void writeImage(jobject yPlane, jobject uPlane, jobject vPlane) override;

  std::shared_ptr<SegmentationProvider> getSegmentationDataProvider();

  // The host's way to the peer: cleared first by the destructor, which waits for a use under
  // way (frames call no Java), so a peer the app releases early leaves no stale pointer.
  std::shared_ptr<services::android::PeerLink<SegmentationDataProviderAndroid>> link() const {
    return link_;
  }
  // Test hook: the I420 image of the last frame converted.
  std::vector<uint8_t> lastI420ForTesting();
  // Test hook: the clock of the providers made from now on.
  void setClockForTesting(std::shared_ptr<fx::BackgroundProcessor::IClock> clock);

 private:
  bool canWriteImageLocked(int64_t size);
  void reportDropped(const char* reason);
  void handOverLocked();

  platform::AndroidLogger logger_;
  std::shared_ptr<SegmentationProvider> runner_;
  fx::FrameDescription description_;
  services::android::ImageSourceFacet strides_{};
  int32_t chromaWidth_ = 0;
  int32_t chromaHeight_ = 0;
  int64_t i420Size_ = 0;
  std::vector<uint8_t> i420_;
  std::atomic<bool> modelsLoaded_{false};
  std::atomic<bool> initialised_{false};
  std::shared_ptr<fx::BackgroundProcessor::IClock> clock_;
  std::mutex modelsMutex_;
  std::mutex frameMutex_;
  std::shared_ptr<services::android::PeerLink<SegmentationDataProviderAndroid>> link_;
};

}  // namespace plimo::dataprovider::android
