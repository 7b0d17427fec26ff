// The effect service host object of the host library: the host base filled in. It keeps a
// global reference to its Java host, through which it asks Java for every service; it keeps the
// services and peers it gets and hands them out through the base's getters.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <jni.h>

#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/JavaServiceCalls.h"
#include "servicehost/EffectServiceHostAndroid.h"
#include "zxjni/References.h"

namespace plimo::dataprovider::android {
class FaceTrackerDataProviderAndroid;
class OpticalFlowProviderAndroid;
class SegmentationDataProviderAndroid;
}  // namespace plimo::dataprovider::android

namespace plimo::services {
class InstructionService;
class InterEffectLinkingService;
}  // namespace plimo::services

namespace plimo::services::android {

class VideoDataServiceAndroid;

// Hands each prepared manifest to the service the host holds, so that the host keeps no
// pointer to the peer (which Java may release at any time). Lives as long as the host; the
// service changes under the host's members lock, which onManifest takes (setManifest calls no
// Java).
template <class Service>
class ManifestForwarder final : public ManifestConsumer {
 public:
  explicit ManifestForwarder(std::mutex& membersMutex) : membersMutex_(membersMutex) {}
  // Requires: the members lock is held.
  void setService(std::shared_ptr<Service> service) { service_ = std::move(service); }
  bool held() const { return service_ != nullptr; }
  void onManifest(const manifest::Manifest& manifest) override;

 private:
  std::mutex& membersMutex_;
  std::shared_ptr<Service> service_;  // Guarded by membersMutex_.
};

// The Java objects whose peers, links or peers' services the host keeps, each held by a global
// reference until its destroy (or the host's end), so that Java cannot collect an object the
// app itself does not keep, and with it the peer the host uses.
class KeptJavaObjects {
 public:
  // Holds `object` for the member at `member`, replacing what it held; null drops it.
  void keep(const void* member, velkor::jni::alias_ref<velkor::jni::JObject> object);
  void drop(const void* member) { objects_.erase(member); }
  void clear() { objects_.clear(); }

 private:
  std::map<const void*, velkor::jni::global_ref<velkor::jni::JObject>> objects_;
};

class FXBRIDGE_EXPORT EffectServiceHostMain : public EffectServiceHostAndroid {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/arengineservices/effectservicehostmain/"
      "EffectServiceHostMain;";

  // Holds a global reference to `javaHost`; std::bad_alloc when JNI cannot make one.
  explicit EffectServiceHostMain(jobject javaHost);
  // Releases the services and the kept Java objects without calling Java; the peer pointers
  // are not owned.
  ~EffectServiceHostMain() override;

  // Registers "initHybrid" and "stopEffect" on the Java host class, then the base's natives on
  // its Java base class, in a second call.
  static void registerNatives();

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
  std::shared_ptr<services::ILocaleService> getLocaleService() override;
  std::shared_ptr<services::IVideoDataService> getVideoService() override;
  std::shared_ptr<services::IInterEffectLinkingService> getInterEffectLinkingService() override;
  std::shared_ptr<services::CaptureInfoSource> getCaptureInfoSource() override;
  std::shared_ptr<dataprovider::IMotionDataProvider> getMotionDataProvider() override;
  std::shared_ptr<dataprovider::IOpticalFlowDataProvider> getOpticalFlowDataProvider() override;
  std::shared_ptr<dataprovider::ISegmentationDataProvider> getSegmentationDataProvider() override;
  std::shared_ptr<services::ITouchService> getTouchService() override;
  std::shared_ptr<dataprovider::ISpeedDataProvider> getSpeedDataProvider() override;
  // The face tracker peer's pipeline; empty without a peer or before its init.
  std::shared_ptr<dataprovider::IFaceTrackerDataProvider> getFaceTrackerDataProvider() override;
  FaceTrackerFrameConsumer* getFaceTrackingProviderAndroid() override;
  OpticalFlowFrameConsumer* getOpticalFlowDataProviderAndroid() override;
  SegmentationFrameConsumer* getSegmentationDataProviderAndroid() override;
  TouchServiceAndroid* getTouchServiceAndroid() override;
  std::shared_ptr<IVideoServiceAndroid> getVideoServiceAndroid() override;
  ManifestConsumer* getInstructionServiceAndroid() override;
  ManifestConsumer* getInterEffectLinkingServiceAndroid() override;

  // Data providers: ask Java for the object, keep its peer (or the peer's provider); destroy
  // forgets them, then tells Java. Face tracker, optical flow and segmentation are asked for
  // only while none is held; a destroy with nothing held does nothing. Requires: the face
  // tracker's, optical flow's and segmentation's peer members change only under the consumer
  // lock, which every reader of them takes.
  void createFaceTrackerDataProvider() override;
  void destroyFaceTrackerDataProvider() override;
  // Java is asked every time; every answer's peer gets its matrix reset, and the provider kept
  // is that of the object Java answered last (samples pushed into it reach the engine).
  void createMotionDataProvider() override;
  void destroyMotionDataProvider() override;
  // Java is asked every time; the last answer's provider replaces the one held.
  void createSpeedDataProvider() override;
  void destroySpeedDataProvider() override;
  void createOpticalFlowProvider() override;
  void destroyOpticalFlowProvider() override;
  void createSegmentationDataProvider() override;
  void destroySegmentationDataProvider() override;
  // Platform services: ask Java for the object when none is held, keep the engine-facing
  // service (a bridge over the peer's link, or the peer's shared service); destroy releases
  // it and tells Java (Java first for weather, music, location and date). Capture events and
  // locale last as long as the host.
  void createWeatherService() override;
  void destroyWeatherService() override;
  void createMusicService() override;
  void destroyMusicService() override;
  void createLocationService() override;
  void destroyLocationService() override;
  void createDateService() override;
  void destroyDateService() override;
  void createLocaleService() override;
  void createIdentityService() override;
  void destroyIdentityService() override;
  void createCaptureEventService() override;
  // The HTTP client and asset services are made by their getters on first use.
  void destroyHTTPClientService() override;
  void destroyAssetService() override;
  // With a service held, resets it instead of asking Java.
  void createInstructionService() override;
  void destroyInstructionService() override;
  // Touch, video, audio, live streaming, UI control and linking: ask Java when none is held;
  // destroy does nothing without one. Touch, audio, live streaming, UI control and linking are
  // released before Java hears of it; video and UI control after (they stay held when Java's
  // destroy throws). UI control gets the manifest's editable text; a linking service already
  // held only forgets its ids.
  void createTouchService() override;
  void destroyTouchService() override;
  void createVideoService() override;
  void destroyVideoService() override;
  // Java gets the manifest's two audio options (false without an audio record).
  void createAudioService() override;
  void destroyAudioService() override;
  void createLiveStreamingService() override;
  void destroyLiveStreamingService() override;
  void createUIControlService() override;
  void destroyUIControlService() override;
  void createInterEffectLinkingService() override;
  void destroyInterEffectLinkingService() override;
  // Kept for the host's life once made; the deep-link texture getter asks Java on its first
  // call.
  void createCameraShareService() override;

  // The only folder whose files played videos may delete (after links and ".." are resolved);
  // empty, the default: none. Takes effect for video services made later.
  void setVideoCacheFolder(std::string folder);

  // Calls the Java host's "setManifest" with the object.
  void setManifest(jobject javaManifest) override;

  jobject javaHost() const { return javaHost_.get(); }

 private:
  velkor::jni::global_ref<velkor::jni::JObject> javaHost_;
  CachedMethod createFaceTrackerMethod_;
  CachedMethod destroyFaceTrackerMethod_;
  CachedMethod createMotionMethod_;
  CachedMethod destroyMotionMethod_;
  CachedMethod createSpeedMethod_;
  CachedMethod destroySpeedMethod_;
  CachedMethod createOpticalFlowMethod_;
  CachedMethod destroyOpticalFlowMethod_;
  CachedMethod createSegmentationMethod_;
  CachedMethod destroySegmentationMethod_;

  // Guards every member below, which the getters read on the engine's threads while
  // prepareServices and stopEffect change them on others. Never held while Java is called.
  mutable std::mutex membersMutex_;
  KeptJavaObjects keptJavaObjects_;
  ManifestForwarder<InstructionService> instructionManifest_{membersMutex_};
  ManifestForwarder<InterEffectLinkingService> interEffectLinkingManifest_{membersMutex_};

  // Non-owning peer pointers (the Java objects' holders own the peers); the frame consumers'
  // also change under the consumer lock, which the frame natives hold while they use them.
  dataprovider::android::FaceTrackerDataProviderAndroid* faceTrackerProviderAndroid_ = nullptr;
  TouchServiceAndroid* touchServiceAndroid_ = nullptr;
  std::string videoCacheFolder_;
  dataprovider::android::OpticalFlowProviderAndroid* opticalFlowProviderAndroid_ = nullptr;
  dataprovider::android::SegmentationDataProviderAndroid* segmentationProviderAndroid_ = nullptr;

  // Released by the destructor in the reverse of this order.
  std::shared_ptr<dataprovider::IMotionDataProvider> motionDataProvider_;
  std::shared_ptr<dataprovider::IOpticalFlowDataProvider> opticalFlowProvider_;
  std::shared_ptr<dataprovider::ISegmentationDataProvider> segmentationDataProvider_;
  std::shared_ptr<dataprovider::ISpeedDataProvider> speedDataProvider_;
  std::shared_ptr<services::ITouchService> touchService_;
  std::shared_ptr<services::ICaptureEventService> captureEventService_;
  std::shared_ptr<services::IHTTPClientService> httpClientService_;
  std::shared_ptr<services::IAssetService> assetService_;
  std::shared_ptr<services::ICameraShareService> cameraShareService_;
  std::shared_ptr<services::IDeepLinkTextureService> deepLinkTextureService_;
  std::shared_ptr<services::ILocaleService> localeService_;
  std::shared_ptr<services::ILocationService> locationService_;
  std::shared_ptr<services::IMusicService> musicService_;
  std::shared_ptr<services::IWeatherService> weatherService_;
  std::shared_ptr<services::IIdentityService> identityService_;
  std::shared_ptr<services::IAudioService> audioService_;
  std::shared_ptr<VideoDataServiceAndroid> videoService_;
  std::shared_ptr<services::ILiveStreamingService> liveStreamingService_;
  std::shared_ptr<services::IInstructionService> instructionService_;
  std::shared_ptr<services::IInterEffectLinkingService> interEffectLinkingService_;
  std::shared_ptr<services::IUIControlService> uiControlService_;
  std::shared_ptr<services::IDateService> dateService_;
};

}  // namespace plimo::services::android
