// The contract through which the camera-effects side reaches the Android platform services:
// getters that hand out services and peers, one create or destroy per service, and the Java
// manifest hand-over. Its order is shared by the host base and every host built on it.
#pragma once

#include <memory>

#include <jni.h>

#include "effects-framework/fx/manifest/Manifest.h"
#include "servicehost/ArInterfacesExport.h"
#include "servicehost/FrameConsumers.h"
#include "servicehost/ManifestConsumer.h"
#include "servicehost/ServiceTypes.h"

namespace plimo::services::android {

// The host's operations, each once, in the order of the virtual functions below, which is the
// vtable order: a new operation goes into one of these lists only. GET(Type, name) hands out a
// service (engine-facing) or a peer (Android-side; four of them take the camera frames), a peer
// as a handle that keeps it alive while the caller uses it (the manifest consumers are the
// host's own members);
// CREATE(name) and DESTROY(name) make and drop one service, CREATE_FOR_MANIFEST(name) with the
// effect's manifest. A create must accept a service that exists, a destroy an absent one.
// HOSTLESS(entry) wraps the operations no host of the system supplies (the base's stay): a
// class that declares all operations expands it to its entry, a host to nothing.
#define PLIMO_SERVICE_HOST_SERVICES(GET, HOSTLESS)                                                \
  GET(std::shared_ptr<services::IAudioService>, getAudioService)                                  \
  GET(std::shared_ptr<services::ICameraShareService>, getCameraShareService)                      \
  GET(std::shared_ptr<services::ICaptureEventService>, getCaptureEventService)                    \
  GET(std::shared_ptr<services::IDateService>, getDateService)                                    \
  GET(std::shared_ptr<services::IUIControlService>, getUIControlService)                          \
  GET(std::shared_ptr<services::IAssetService>, getAssetService)                                  \
  GET(std::shared_ptr<services::IDeepLinkTextureService>, getDeepLinkTextureService)              \
  GET(std::shared_ptr<services::ILocationService>, getLocationService)                            \
  GET(std::shared_ptr<services::IMusicService>, getMusicService)                                  \
  GET(std::shared_ptr<services::IWeatherService>, getWeatherService)                              \
  GET(std::shared_ptr<services::IHTTPClientService>, getHTTPClientService)                        \
  GET(std::shared_ptr<services::IIdentityService>, getIdentityService)                            \
  GET(std::shared_ptr<services::IInstructionService>, getInstructionService)                      \
  GET(std::shared_ptr<services::ILiveStreamingService>, getLiveStreamingService)                  \
  HOSTLESS(                                                                                       \
      GET(std::shared_ptr<services::IRealTimeDataChannelService>, getRealTimeDataChannelService)) \
  GET(std::shared_ptr<services::ILocaleService>, getLocaleService)                                \
  HOSTLESS(GET(std::shared_ptr<services::IStyleTransferService>, getStyleTransferService))        \
  GET(std::shared_ptr<services::IVideoDataService>, getVideoService)                              \
  GET(std::shared_ptr<services::IInterEffectLinkingService>, getInterEffectLinkingService)        \
  GET(std::shared_ptr<services::CaptureInfoSource>, getCaptureInfoSource)                         \
  GET(std::shared_ptr<dataprovider::IFaceTrackerDataProvider>, getFaceTrackerDataProvider)        \
  HOSTLESS(GET(std::shared_ptr<services::IWorldTrackingService>, getWorldTrackingService))        \
  GET(std::shared_ptr<dataprovider::IMotionDataProvider>, getMotionDataProvider)                  \
  GET(std::shared_ptr<dataprovider::IOpticalFlowDataProvider>, getOpticalFlowDataProvider)        \
  GET(std::shared_ptr<dataprovider::ISegmentationDataProvider>, getSegmentationDataProvider)      \
  GET(std::shared_ptr<services::ITouchService>, getTouchService)                                  \
  GET(std::shared_ptr<dataprovider::ISpeedDataProvider>, getSpeedDataProvider)
#define PLIMO_SERVICE_HOST_PEERS(GET, HOSTLESS)                                               \
  GET(std::shared_ptr<FaceTrackerFrameConsumer>, getFaceTrackingProviderAndroid)              \
  GET(std::shared_ptr<OpticalFlowFrameConsumer>, getOpticalFlowDataProviderAndroid)           \
  GET(std::shared_ptr<SegmentationFrameConsumer>, getSegmentationDataProviderAndroid)         \
  HOSTLESS(GET(std::shared_ptr<WorldTrackerProviderAndroid>, getWorldTrackerProviderAndroid)) \
  GET(std::shared_ptr<TouchServiceAndroid>, getTouchServiceAndroid)                           \
  GET(std::shared_ptr<IVideoServiceAndroid>, getVideoServiceAndroid)                          \
  GET(ManifestConsumer*, getInstructionServiceAndroid)                                        \
  GET(ManifestConsumer*, getInterEffectLinkingServiceAndroid)
#define PLIMO_SERVICE_HOST_LIFECYCLE(CREATE, DESTROY, CREATE_FOR_MANIFEST, HOSTLESS) \
  CREATE(createFaceTrackerDataProvider)                                              \
  DESTROY(destroyFaceTrackerDataProvider)                                            \
  CREATE(createTouchService)                                                         \
  DESTROY(destroyTouchService)                                                       \
  CREATE(createMotionDataProvider)                                                   \
  DESTROY(destroyMotionDataProvider)                                                 \
  CREATE(createSpeedDataProvider)                                                    \
  DESTROY(destroySpeedDataProvider)                                                  \
  CREATE(createOpticalFlowProvider)                                                  \
  DESTROY(destroyOpticalFlowProvider)                                                \
  CREATE(createSegmentationDataProvider)                                             \
  DESTROY(destroySegmentationDataProvider)                                           \
  HOSTLESS(CREATE_FOR_MANIFEST(createWorldTrackerProvider))                          \
  HOSTLESS(DESTROY(destroyWorldTrackerProvider))                                     \
  CREATE(createIdentityService)                                                      \
  DESTROY(destroyIdentityService)                                                    \
  CREATE(createCaptureEventService)                                                  \
  CREATE(createCameraShareService)                                                   \
  CREATE(createLocaleService)                                                        \
  CREATE(createLocationService)                                                      \
  DESTROY(destroyLocationService)                                                    \
  CREATE(createDateService)                                                          \
  DESTROY(destroyDateService)                                                        \
  CREATE(createMusicService)                                                         \
  DESTROY(destroyMusicService)                                                       \
  CREATE(createWeatherService)                                                       \
  DESTROY(destroyWeatherService)                                                     \
  DESTROY(destroyHTTPClientService)                                                  \
  DESTROY(destroyAssetService)                                                       \
  CREATE(createAudioService)                                                         \
  DESTROY(destroyAudioService)                                                       \
  CREATE(createVideoService)                                                         \
  DESTROY(destroyVideoService)                                                       \
  CREATE(createLiveStreamingService)                                                 \
  DESTROY(destroyLiveStreamingService)                                               \
  CREATE(createInstructionService)                                                   \
  DESTROY(destroyInstructionService)                                                 \
  CREATE(createInterEffectLinkingService)                                            \
  DESTROY(destroyInterEffectLinkingService)                                          \
  CREATE(createUIControlService)                                                     \
  DESTROY(destroyUIControlService)

// Expands all three lists, services, peers, then creates and destroys.
#define PLIMO_SERVICE_HOST_OPERATIONS(GET, CREATE, DESTROY, CREATE_FOR_MANIFEST, HOSTLESS) \
  PLIMO_SERVICE_HOST_SERVICES(GET, HOSTLESS)                                               \
  PLIMO_SERVICE_HOST_PEERS(GET, HOSTLESS)                                                  \
  PLIMO_SERVICE_HOST_LIFECYCLE(CREATE, DESTROY, CREATE_FOR_MANIFEST, HOSTLESS)
// The HOSTLESS of a class that declares every operation, and that of a host.
#define PLIMO_SERVICE_HOST_EVERY(entry) entry
#define PLIMO_SERVICE_HOST_NONE(entry)

class ARINTERFACES_EXPORT IEffectServiceHost {
 public:
  virtual ~IEffectServiceHost();

#define PLIMO_SERVICE_HOST_PURE_GET(Type, name) virtual Type name() = 0;
#define PLIMO_SERVICE_HOST_PURE_CHANGE(name) virtual void name() = 0;
#define PLIMO_SERVICE_HOST_PURE_CREATE_FOR_MANIFEST(name) \
  virtual void name(std::shared_ptr<const manifest::Manifest> manifest) = 0;
  PLIMO_SERVICE_HOST_OPERATIONS(PLIMO_SERVICE_HOST_PURE_GET, PLIMO_SERVICE_HOST_PURE_CHANGE,
                                PLIMO_SERVICE_HOST_PURE_CHANGE,
                                PLIMO_SERVICE_HOST_PURE_CREATE_FOR_MANIFEST,
                                PLIMO_SERVICE_HOST_EVERY)
#undef PLIMO_SERVICE_HOST_PURE_GET
#undef PLIMO_SERVICE_HOST_PURE_CHANGE
#undef PLIMO_SERVICE_HOST_PURE_CREATE_FOR_MANIFEST
  // Hands Java the effect's EffectManifest object (a local reference owned by the caller).
  virtual void setManifest(jobject javaManifest) = 0;
};

}  // namespace plimo::services::android
