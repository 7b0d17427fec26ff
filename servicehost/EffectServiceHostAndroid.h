// The base of the Android effect service host. It fixes the contract through which the
// camera-effects side reaches platform services (getters, one create/destroy per service, the
// Java manifest hand-over), creates and destroys services by an effect's manifest, stops an
// effect's services, and carries camera frames from Java to the frame consumers a host holds.
// The base holds no service: a host overrides what it supports.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "effects-framework/fx/manifest/Manifest.h"
#include "servicehost/ArInterfacesExport.h"
#include "servicehost/IEffectServiceHost.h"
#include "zxjni/HybridData.h"

namespace plimo::services::android {

// The Java object refers to the host through its HybridPeer part, the second base.
class ARINTERFACES_EXPORT EffectServiceHostAndroid : public IEffectServiceHost,
                                                     public velkor::jni::HybridPeer {
 public:
  // The Java base class whose objects hold the host in "mHybridData".
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectServiceHost;";

  EffectServiceHostAndroid();
  ~EffectServiceHostAndroid() override;
  EffectServiceHostAndroid(const EffectServiceHostAndroid&) = delete;
  EffectServiceHostAndroid& operator=(const EffectServiceHostAndroid&) = delete;

  // Keeps the manifest, hands Java an EffectManifest through setManifest, then creates or
  // destroys every service by the manifest's capabilities in a fixed order. A null manifest
  // does nothing. An exception stops the walk at that step (earlier steps stay; the new
  // manifest stays kept). Requires: a thread attached to the Java VM.
  void prepareServices(std::shared_ptr<const manifest::Manifest> manifest);
  // Destroys the per-effect services in a fixed order; capture events, camera share and
  // locale survive, and so does the kept manifest.
  void stopEffect();
  // Registers the frame natives on the Java EffectServiceHost class.
  static void registerNatives();

  // Frame natives (also reachable from Java through registerNatives). Each consumer that
  // exists gets its part, in order: face tracker, optical flow, segmentation, world tracker;
  // a consumer's exception ends the call at that step.
  void setupImageSourceFacet(const ImageSourceFacet& facet);
  void updateFrame(jbyteArray frame, int64_t timestamp);
  void updateFrame(jobject yPlane, jobject uPlane, jobject vPlane, int64_t timestamp);

  // Engine-facing services; the base hands out empty pointers.
  std::shared_ptr<services::IAudioService> getAudioService() override;
  std::shared_ptr<services::ICameraShareService> getCameraShareService() override;
  std::shared_ptr<services::ICaptureEventService> getCaptureEventService() override;
  std::shared_ptr<services::IDateService> getDateService() override;
  std::shared_ptr<services::IUIControlService> getUIControlService() override;
  std::shared_ptr<services::IAssetService> getAssetService() override;
  std::shared_ptr<services::IDeepLinkTextureService> getDeepLinkTextureService() override;
  std::shared_ptr<services::ILocationService> getLocationService() override;
  std::shared_ptr<services::IMusicService> getMusicService() override;
  std::shared_ptr<services::IWeatherService> getWeatherService() override;
  std::shared_ptr<services::IHTTPClientService> getHTTPClientService() override;
  std::shared_ptr<services::IIdentityService> getIdentityService() override;
  std::shared_ptr<services::IInstructionService> getInstructionService() override;
  std::shared_ptr<services::ILiveStreamingService> getLiveStreamingService() override;
  std::shared_ptr<services::IRealTimeDataChannelService> getRealTimeDataChannelService() override;
  std::shared_ptr<services::ILocaleService> getLocaleService() override;
  std::shared_ptr<services::IStyleTransferService> getStyleTransferService() override;
  std::shared_ptr<services::IVideoDataService> getVideoService() override;
  std::shared_ptr<services::IInterEffectLinkingService> getInterEffectLinkingService() override;
  std::shared_ptr<services::CaptureInfoSource> getCaptureInfoSource() override;
  std::shared_ptr<dataprovider::IFaceTrackerDataProvider> getFaceTrackerDataProvider() override;
  std::shared_ptr<services::IWorldTrackingService> getWorldTrackingService() override;
  std::shared_ptr<dataprovider::IMotionDataProvider> getMotionDataProvider() override;
  std::shared_ptr<dataprovider::IOpticalFlowDataProvider> getOpticalFlowDataProvider() override;
  std::shared_ptr<dataprovider::ISegmentationDataProvider> getSegmentationDataProvider() override;
  std::shared_ptr<services::ITouchService> getTouchService() override;
  std::shared_ptr<dataprovider::ISpeedDataProvider> getSpeedDataProvider() override;
  // Android-side peers; four of them take the camera frames.
  FaceTrackerFrameConsumer* getFaceTrackingProviderAndroid() override;
  OpticalFlowFrameConsumer* getOpticalFlowDataProviderAndroid() override;
  SegmentationFrameConsumer* getSegmentationDataProviderAndroid() override;
  WorldTrackerProviderAndroid* getWorldTrackerProviderAndroid() override;
  TouchServiceAndroid* getTouchServiceAndroid() override;
  std::shared_ptr<IVideoServiceAndroid> getVideoServiceAndroid() override;
  ManifestConsumer* getInstructionServiceAndroid() override;
  ManifestConsumer* getInterEffectLinkingServiceAndroid() override;
  // The base's creates and destroys do nothing.
  void createFaceTrackerDataProvider() override;
  void destroyFaceTrackerDataProvider() override;
  void createTouchService() override;
  void destroyTouchService() override;
  void createMotionDataProvider() override;
  void destroyMotionDataProvider() override;
  void createSpeedDataProvider() override;
  void destroySpeedDataProvider() override;
  void createOpticalFlowProvider() override;
  void destroyOpticalFlowProvider() override;
  void createSegmentationDataProvider() override;
  void destroySegmentationDataProvider() override;
  void createWorldTrackerProvider(std::shared_ptr<const manifest::Manifest> manifest) override;
  void destroyWorldTrackerProvider() override;
  void createIdentityService() override;
  void destroyIdentityService() override;
  void createCaptureEventService() override;
  void createCameraShareService() override;
  void createLocaleService() override;
  void createLocationService() override;
  void destroyLocationService() override;
  void createDateService() override;
  void destroyDateService() override;
  void createMusicService() override;
  void destroyMusicService() override;
  void createWeatherService() override;
  void destroyWeatherService() override;
  void destroyHTTPClientService() override;
  void destroyAssetService() override;
  void createAudioService() override;
  void destroyAudioService() override;
  void createVideoService() override;
  void destroyVideoService() override;
  void createLiveStreamingService() override;
  void destroyLiveStreamingService() override;
  void createInstructionService() override;
  void destroyInstructionService() override;
  void createInterEffectLinkingService() override;
  void destroyInterEffectLinkingService() override;
  void createUIControlService() override;
  void destroyUIControlService() override;

 protected:
  // The manifest of the last prepareServices with one; empty before.
  std::shared_ptr<const manifest::Manifest> manifest() const;

  // Held by the frame natives while they reach the consumers; a host takes it only while it
  // changes the members the consumer getters read, never while it calls Java.
  std::mutex& consumerMutex() { return consumerMutex_; }
  // Serialises prepareServices, stopEffect and the host's made-on-first-use getters.
  std::recursive_mutex& lifecycleMutex() { return lifecycleMutex_; }

 private:
  void feedWorldTracker(WorldTrackerProviderAndroid* worldTracker);

  std::recursive_mutex lifecycleMutex_;
  std::mutex consumerMutex_;
  mutable std::mutex manifestMutex_;
  std::shared_ptr<const manifest::Manifest> manifest_;
};

}  // namespace plimo::services::android
