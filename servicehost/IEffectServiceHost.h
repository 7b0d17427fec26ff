// The contract through which the camera-effects side reaches the Android platform services:
// getters that hand out services and peers, one create or destroy per service, and the Java
// manifest hand-over. Its order is shared by the host base and every host built on it.
#pragma once

#include <jni.h>

#include <memory>

#include "effects-framework/fx/manifest/Manifest.h"
#include "servicehost/ArInterfacesExport.h"
#include "servicehost/FrameConsumers.h"
#include "servicehost/ManifestConsumer.h"
#include "servicehost/ServiceTypes.h"

namespace plimo::services::android {

class ARINTERFACES_EXPORT IEffectServiceHost {
 public:
  virtual ~IEffectServiceHost();

  // Engine-facing services.
  virtual std::shared_ptr<services::IAudioService> getAudioService() = 0;
  virtual std::shared_ptr<services::ICameraShareService> getCameraShareService() = 0;
  virtual std::shared_ptr<services::ICaptureEventService> getCaptureEventService() = 0;
  virtual std::shared_ptr<services::IDateService> getDateService() = 0;
  virtual std::shared_ptr<services::IUIControlService> getUIControlService() = 0;
  virtual std::shared_ptr<services::IAssetService> getAssetService() = 0;
  virtual std::shared_ptr<services::IDeepLinkTextureService> getDeepLinkTextureService() = 0;
  virtual std::shared_ptr<services::ILocationService> getLocationService() = 0;
  virtual std::shared_ptr<services::IMusicService> getMusicService() = 0;
  virtual std::shared_ptr<services::IWeatherService> getWeatherService() = 0;
  virtual std::shared_ptr<services::IHTTPClientService> getHTTPClientService() = 0;
  virtual std::shared_ptr<services::IIdentityService> getIdentityService() = 0;
  virtual std::shared_ptr<services::IInstructionService> getInstructionService() = 0;
  virtual std::shared_ptr<services::ILiveStreamingService> getLiveStreamingService() = 0;
  virtual std::shared_ptr<services::IRealTimeDataChannelService>
  getRealTimeDataChannelService() = 0;
  virtual std::shared_ptr<services::ILocaleService> getLocaleService() = 0;
  virtual std::shared_ptr<services::IStyleTransferService> getStyleTransferService() = 0;
  virtual std::shared_ptr<services::IVideoDataService> getVideoService() = 0;
  virtual std::shared_ptr<services::IInterEffectLinkingService> getInterEffectLinkingService() = 0;
  virtual std::shared_ptr<services::CaptureInfoSource> getCaptureInfoSource() = 0;
  virtual std::shared_ptr<dataprovider::IFaceTrackerDataProvider> getFaceTrackerDataProvider() = 0;
  virtual std::shared_ptr<services::IWorldTrackingService> getWorldTrackingService() = 0;
  virtual std::shared_ptr<dataprovider::IMotionDataProvider> getMotionDataProvider() = 0;
  virtual std::shared_ptr<dataprovider::IOpticalFlowDataProvider> getOpticalFlowDataProvider() = 0;
  virtual std::shared_ptr<dataprovider::ISegmentationDataProvider>
  getSegmentationDataProvider() = 0;
  virtual std::shared_ptr<services::ITouchService> getTouchService() = 0;
  virtual std::shared_ptr<dataprovider::ISpeedDataProvider> getSpeedDataProvider() = 0;
  // Android-side peers; four of them take the camera frames.
  virtual FaceTrackerFrameConsumer* getFaceTrackingProviderAndroid() = 0;
  virtual OpticalFlowFrameConsumer* getOpticalFlowDataProviderAndroid() = 0;
  virtual SegmentationFrameConsumer* getSegmentationDataProviderAndroid() = 0;
  virtual WorldTrackerProviderAndroid* getWorldTrackerProviderAndroid() = 0;
  virtual TouchServiceAndroid* getTouchServiceAndroid() = 0;
  virtual std::shared_ptr<IVideoServiceAndroid> getVideoServiceAndroid() = 0;
  virtual ManifestConsumer* getInstructionServiceAndroid() = 0;
  virtual ManifestConsumer* getInterEffectLinkingServiceAndroid() = 0;
  // One create or destroy per service; a create must accept a service that exists, a destroy
  // an absent one.
  virtual void createFaceTrackerDataProvider() = 0;
  virtual void destroyFaceTrackerDataProvider() = 0;
  virtual void createTouchService() = 0;
  virtual void destroyTouchService() = 0;
  virtual void createMotionDataProvider() = 0;
  virtual void destroyMotionDataProvider() = 0;
  virtual void createSpeedDataProvider() = 0;
  virtual void destroySpeedDataProvider() = 0;
  virtual void createOpticalFlowProvider() = 0;
  virtual void destroyOpticalFlowProvider() = 0;
  virtual void createSegmentationDataProvider() = 0;
  virtual void destroySegmentationDataProvider() = 0;
  virtual void createWorldTrackerProvider(std::shared_ptr<const manifest::Manifest> manifest) = 0;
  virtual void destroyWorldTrackerProvider() = 0;
  virtual void createIdentityService() = 0;
  virtual void destroyIdentityService() = 0;
  virtual void createCaptureEventService() = 0;
  virtual void createCameraShareService() = 0;
  virtual void createLocaleService() = 0;
  virtual void createLocationService() = 0;
  virtual void destroyLocationService() = 0;
  virtual void createDateService() = 0;
  virtual void destroyDateService() = 0;
  virtual void createMusicService() = 0;
  virtual void destroyMusicService() = 0;
  virtual void createWeatherService() = 0;
  virtual void destroyWeatherService() = 0;
  virtual void destroyHTTPClientService() = 0;
  virtual void destroyAssetService() = 0;
  virtual void createAudioService() = 0;
  virtual void destroyAudioService() = 0;
  virtual void createVideoService() = 0;
  virtual void destroyVideoService() = 0;
  virtual void createLiveStreamingService() = 0;
  virtual void destroyLiveStreamingService() = 0;
  virtual void createInstructionService() = 0;
  virtual void destroyInstructionService() = 0;
  virtual void createInterEffectLinkingService() = 0;
  virtual void destroyInterEffectLinkingService() = 0;
  virtual void createUIControlService() = 0;
  virtual void destroyUIControlService() = 0;
  // Hands Java the effect's EffectManifest object (a local reference owned by the caller).
  virtual void setManifest(jobject javaManifest) = 0;
};

}  // namespace plimo::services::android
