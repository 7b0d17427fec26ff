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
#include "servicehost/FrameConsumers.h"
#include "servicehost/ManifestConsumer.h"
#include "servicehost/ServiceTypes.h"
#include "zxjni/HybridData.h"

namespace plimo::services::android {

class ARINTERFACES_EXPORT EffectServiceHostAndroid : public velkor::jni::HybridPeer {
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
  virtual std::shared_ptr<services::IAudioService> getAudioService();
  virtual std::shared_ptr<services::ICameraShareService> getCameraShareService();
  virtual std::shared_ptr<services::ICaptureEventService> getCaptureEventService();
  virtual std::shared_ptr<services::IDateService> getDateService();
  virtual std::shared_ptr<services::IUIControlService> getUIControlService();
  virtual std::shared_ptr<services::IAssetService> getAssetService();
  virtual std::shared_ptr<services::IDeepLinkTextureService> getDeepLinkTextureService();
  virtual std::shared_ptr<services::ILocationService> getLocationService();
  virtual std::shared_ptr<services::IMusicService> getMusicService();
  virtual std::shared_ptr<services::IWeatherService> getWeatherService();
  virtual std::shared_ptr<services::IHTTPClientService> getHTTPClientService();
  virtual std::shared_ptr<services::IIdentityService> getIdentityService();
  virtual std::shared_ptr<services::IInstructionService> getInstructionService();
  virtual std::shared_ptr<services::ILiveStreamingService> getLiveStreamingService();
  virtual std::shared_ptr<services::IRealTimeDataChannelService> getRealTimeDataChannelService();
  virtual std::shared_ptr<services::ILocaleService> getLocaleService();
  virtual std::shared_ptr<services::IStyleTransferService> getStyleTransferService();
  virtual std::shared_ptr<services::IVideoDataService> getVideoService();
  virtual std::shared_ptr<services::IInterEffectLinkingService> getInterEffectLinkingService();
  virtual std::shared_ptr<services::CaptureInfoSource> getCaptureInfoSource();
  virtual std::shared_ptr<dataprovider::IFaceTrackerDataProvider> getFaceTrackerDataProvider();
  virtual std::shared_ptr<services::IWorldTrackingService> getWorldTrackingService();
  virtual std::shared_ptr<dataprovider::IMotionDataProvider> getMotionDataProvider();
  virtual std::shared_ptr<dataprovider::IOpticalFlowDataProvider> getOpticalFlowDataProvider();
  virtual std::shared_ptr<dataprovider::ISegmentationDataProvider> getSegmentationDataProvider();
  virtual std::shared_ptr<services::ITouchService> getTouchService();
  virtual std::shared_ptr<dataprovider::ISpeedDataProvider> getSpeedDataProvider();
  // Android-side peers; four of them take the camera frames.
  virtual FaceTrackerFrameConsumer* getFaceTrackingProviderAndroid();
  virtual OpticalFlowFrameConsumer* getOpticalFlowDataProviderAndroid();
  virtual SegmentationFrameConsumer* getSegmentationDataProviderAndroid();
  virtual WorldTrackerProviderAndroid* getWorldTrackerProviderAndroid();
  virtual TouchServiceAndroid* getTouchServiceAndroid();
  virtual std::shared_ptr<IVideoServiceAndroid> getVideoServiceAndroid();
  virtual ManifestConsumer* getInstructionServiceAndroid();
  virtual ManifestConsumer* getInterEffectLinkingServiceAndroid();
  // One create or destroy per service; a create must accept a service that exists, a destroy
  // an absent one. The base does nothing.
  virtual void createFaceTrackerDataProvider();
  virtual void destroyFaceTrackerDataProvider();
  virtual void createTouchService();
  virtual void destroyTouchService();
  virtual void createMotionDataProvider();
  virtual void destroyMotionDataProvider();
  virtual void createSpeedDataProvider();
  virtual void destroySpeedDataProvider();
  virtual void createOpticalFlowProvider();
  virtual void destroyOpticalFlowProvider();
  virtual void createSegmentationDataProvider();
  virtual void destroySegmentationDataProvider();
  virtual void createWorldTrackerProvider(std::shared_ptr<const manifest::Manifest> manifest);
  virtual void destroyWorldTrackerProvider();
  virtual void createIdentityService();
  virtual void destroyIdentityService();
  virtual void createCaptureEventService();
  virtual void createCameraShareService();
  virtual void createLocaleService();
  virtual void createLocationService();
  virtual void destroyLocationService();
  virtual void createDateService();
  virtual void destroyDateService();
  virtual void createMusicService();
  virtual void destroyMusicService();
  virtual void createWeatherService();
  virtual void destroyWeatherService();
  virtual void destroyHTTPClientService();
  virtual void destroyAssetService();
  virtual void createAudioService();
  virtual void destroyAudioService();
  virtual void createVideoService();
  virtual void destroyVideoService();
  virtual void createLiveStreamingService();
  virtual void destroyLiveStreamingService();
  virtual void createInstructionService();
  virtual void destroyInstructionService();
  virtual void createInterEffectLinkingService();
  virtual void destroyInterEffectLinkingService();
  virtual void createUIControlService();
  virtual void destroyUIControlService();
  // Hands Java the effect's EffectManifest object (a local reference owned by the caller).
  virtual void setManifest(jobject javaManifest) = 0;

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
