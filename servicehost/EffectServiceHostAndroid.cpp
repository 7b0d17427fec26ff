#include "servicehost/EffectServiceHostAndroid.h"

#include <utility>

#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

struct JavaEffectManifest : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectManifest;";
};

// A new Java EffectManifest: the manifest's flag record, or (true, false) without one.
jni::local_ref<jni::JObject> makeJavaManifest(std::shared_ptr<const manifest::Manifest> manifest) {
  static const jni::alias_ref<jni::JClass> type = jni::cachedJavaClass<JavaEffectManifest>();
  static const jmethodID constructor =
      type->getMethod("<init>", jni::methodDescriptor({"Z", "Z"}, "V").c_str());
  manifest::EffectManifestFlags flags;
  if (manifest->getEffectManifestFlags()) flags = *manifest->getEffectManifestFlags();
  JNIEnv* env = jni::Environment::current();
  auto made = jni::adopt_local<jni::JObject>(env->NewObject(type.get(), constructor,
                                                            static_cast<jboolean>(flags.first),
                                                            static_cast<jboolean>(flags.second)));
  jni::throwPendingJniExceptionAsCppException();
  jni::throwCppExceptionIf(!made);
  return made;
}

}  // namespace

FaceTrackerFrameConsumer::~FaceTrackerFrameConsumer() = default;
OpticalFlowFrameConsumer::~OpticalFlowFrameConsumer() = default;
SegmentationFrameConsumer::~SegmentationFrameConsumer() = default;
WorldTrackerProviderAndroid::~WorldTrackerProviderAndroid() = default;
ManifestConsumer::~ManifestConsumer() = default;
IEffectServiceHost::~IEffectServiceHost() = default;

EffectServiceHostAndroid::EffectServiceHostAndroid() = default;
EffectServiceHostAndroid::~EffectServiceHostAndroid() = default;

std::shared_ptr<const manifest::Manifest> EffectServiceHostAndroid::manifest() const {
  std::lock_guard<std::mutex> lock(manifestMutex_);
  return manifest_;
}

void EffectServiceHostAndroid::prepareServices(std::shared_ptr<const manifest::Manifest> manifest) {
  if (!manifest) return;
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
  {
    std::lock_guard<std::mutex> lock(manifestMutex_);
    manifest_ = manifest;
  }
  jni::local_ref<jni::JObject> javaManifest = makeJavaManifest(manifest);
  setManifest(javaManifest.get());

  const manifest::Manifest& m = *manifest;
  m.hasFaceTrackingCapability() ? createFaceTrackerDataProvider()
                                : destroyFaceTrackerDataProvider();
  m.hasTouchCapability() ? createTouchService() : destroyTouchService();
  (m.hasDeviceMotionCapability() || m.hasWorldTrackingCapability()) ? createMotionDataProvider()
                                                                    : destroyMotionDataProvider();
  m.hasSpeedCapability() ? createSpeedDataProvider() : destroySpeedDataProvider();
  m.hasWorldTrackingCapability() ? createWorldTrackerProvider(manifest)
                                 : destroyWorldTrackerProvider();
  m.hasOpticalFlowCapability() ? createOpticalFlowProvider() : destroyOpticalFlowProvider();
  m.hasSegmentationCapability() ? createSegmentationDataProvider()
                                : destroySegmentationDataProvider();
  m.hasIdentityCapability() ? createIdentityService() : destroyIdentityService();
  m.hasAudioCapability() ? createAudioService() : destroyAudioService();
  m.hasVideoCapability() ? createVideoService() : destroyVideoService();
  m.hasLiveStreamingCapability() ? createLiveStreamingService() : destroyLiveStreamingService();
  m.hasLocationCapability() ? createLocationService() : destroyLocationService();
  m.hasDateCapability() ? createDateService() : destroyDateService();
  m.hasMusicCapability() ? createMusicService() : destroyMusicService();
  m.hasWeatherCapability() ? createWeatherService() : destroyWeatherService();
  if (m.hasEffectLinkingCapability()) {
    createInterEffectLinkingService();
    if (ManifestConsumer* linking = getInterEffectLinkingServiceAndroid()) linking->onManifest(m);
  } else {
    destroyInterEffectLinkingService();
  }
  createInstructionService();
  if (ManifestConsumer* instruction = getInstructionServiceAndroid()) instruction->onManifest(m);
  m.hasUiControlCapability() ? createUIControlService() : destroyUIControlService();
  createCaptureEventService();
  createCameraShareService();
  createLocaleService();
}

void EffectServiceHostAndroid::stopEffect() {
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex_);
  destroyFaceTrackerDataProvider();
  destroyTouchService();
  destroyMotionDataProvider();
  destroySpeedDataProvider();
  destroyWorldTrackerProvider();
  destroyOpticalFlowProvider();
  destroySegmentationDataProvider();
  destroyIdentityService();
  destroyHTTPClientService();
  destroyAssetService();
  destroyAudioService();
  destroyVideoService();
  destroyLocationService();
  destroyMusicService();
  destroyWeatherService();
  destroyLiveStreamingService();
  destroyInstructionService();
  destroyInterEffectLinkingService();
  destroyUIControlService();
  destroyDateService();
}

std::shared_ptr<services::IAudioService> EffectServiceHostAndroid::getAudioService() {
  return nullptr;
}
std::shared_ptr<services::ICameraShareService> EffectServiceHostAndroid::getCameraShareService() {
  return nullptr;
}
std::shared_ptr<services::ICaptureEventService> EffectServiceHostAndroid::getCaptureEventService() {
  return nullptr;
}
std::shared_ptr<services::IDateService> EffectServiceHostAndroid::getDateService() {
  return nullptr;
}
std::shared_ptr<services::IUIControlService> EffectServiceHostAndroid::getUIControlService() {
  return nullptr;
}
std::shared_ptr<services::IAssetService> EffectServiceHostAndroid::getAssetService() {
  return nullptr;
}
std::shared_ptr<services::IDeepLinkTextureService>
EffectServiceHostAndroid::getDeepLinkTextureService() {
  return nullptr;
}
std::shared_ptr<services::ILocationService> EffectServiceHostAndroid::getLocationService() {
  return nullptr;
}
std::shared_ptr<services::IMusicService> EffectServiceHostAndroid::getMusicService() {
  return nullptr;
}
std::shared_ptr<services::IWeatherService> EffectServiceHostAndroid::getWeatherService() {
  return nullptr;
}
std::shared_ptr<services::IHTTPClientService> EffectServiceHostAndroid::getHTTPClientService() {
  return nullptr;
}
std::shared_ptr<services::IIdentityService> EffectServiceHostAndroid::getIdentityService() {
  return nullptr;
}
std::shared_ptr<services::IInstructionService> EffectServiceHostAndroid::getInstructionService() {
  return nullptr;
}
std::shared_ptr<services::ILiveStreamingService>
EffectServiceHostAndroid::getLiveStreamingService() {
  return nullptr;
}
std::shared_ptr<services::IRealTimeDataChannelService>
EffectServiceHostAndroid::getRealTimeDataChannelService() {
  return nullptr;
}
std::shared_ptr<services::ILocaleService> EffectServiceHostAndroid::getLocaleService() {
  return nullptr;
}
std::shared_ptr<services::IStyleTransferService>
EffectServiceHostAndroid::getStyleTransferService() {
  return nullptr;
}
std::shared_ptr<services::IVideoDataService> EffectServiceHostAndroid::getVideoService() {
  return nullptr;
}
std::shared_ptr<services::IInterEffectLinkingService>
EffectServiceHostAndroid::getInterEffectLinkingService() {
  return nullptr;
}
std::shared_ptr<services::CaptureInfoSource> EffectServiceHostAndroid::getCaptureInfoSource() {
  return nullptr;
}
std::shared_ptr<dataprovider::IFaceTrackerDataProvider>
EffectServiceHostAndroid::getFaceTrackerDataProvider() {
  return nullptr;
}
std::shared_ptr<services::IWorldTrackingService>
EffectServiceHostAndroid::getWorldTrackingService() {
  return nullptr;
}
std::shared_ptr<dataprovider::IMotionDataProvider>
EffectServiceHostAndroid::getMotionDataProvider() {
  return nullptr;
}
std::shared_ptr<dataprovider::IOpticalFlowDataProvider>
EffectServiceHostAndroid::getOpticalFlowDataProvider() {
  return nullptr;
}
std::shared_ptr<dataprovider::ISegmentationDataProvider>
EffectServiceHostAndroid::getSegmentationDataProvider() {
  return nullptr;
}
std::shared_ptr<services::ITouchService> EffectServiceHostAndroid::getTouchService() {
  return nullptr;
}
std::shared_ptr<dataprovider::ISpeedDataProvider> EffectServiceHostAndroid::getSpeedDataProvider() {
  return nullptr;
}
FaceTrackerFrameConsumer* EffectServiceHostAndroid::getFaceTrackingProviderAndroid() {
  return nullptr;
}
OpticalFlowFrameConsumer* EffectServiceHostAndroid::getOpticalFlowDataProviderAndroid() {
  return nullptr;
}
SegmentationFrameConsumer* EffectServiceHostAndroid::getSegmentationDataProviderAndroid() {
  return nullptr;
}
WorldTrackerProviderAndroid* EffectServiceHostAndroid::getWorldTrackerProviderAndroid() {
  return nullptr;
}
TouchServiceAndroid* EffectServiceHostAndroid::getTouchServiceAndroid() { return nullptr; }
std::shared_ptr<IVideoServiceAndroid> EffectServiceHostAndroid::getVideoServiceAndroid() {
  return nullptr;
}
ManifestConsumer* EffectServiceHostAndroid::getInstructionServiceAndroid() { return nullptr; }
ManifestConsumer* EffectServiceHostAndroid::getInterEffectLinkingServiceAndroid() {
  return nullptr;
}
void EffectServiceHostAndroid::createFaceTrackerDataProvider() {}
void EffectServiceHostAndroid::destroyFaceTrackerDataProvider() {}
void EffectServiceHostAndroid::createTouchService() {}
void EffectServiceHostAndroid::destroyTouchService() {}
void EffectServiceHostAndroid::createMotionDataProvider() {}
void EffectServiceHostAndroid::destroyMotionDataProvider() {}
void EffectServiceHostAndroid::createSpeedDataProvider() {}
void EffectServiceHostAndroid::destroySpeedDataProvider() {}
void EffectServiceHostAndroid::createOpticalFlowProvider() {}
void EffectServiceHostAndroid::destroyOpticalFlowProvider() {}
void EffectServiceHostAndroid::createSegmentationDataProvider() {}
void EffectServiceHostAndroid::destroySegmentationDataProvider() {}
void EffectServiceHostAndroid::createWorldTrackerProvider(
    std::shared_ptr<const manifest::Manifest>) {}
void EffectServiceHostAndroid::destroyWorldTrackerProvider() {}
void EffectServiceHostAndroid::createIdentityService() {}
void EffectServiceHostAndroid::destroyIdentityService() {}
void EffectServiceHostAndroid::createCaptureEventService() {}
void EffectServiceHostAndroid::createCameraShareService() {}
void EffectServiceHostAndroid::createLocaleService() {}
void EffectServiceHostAndroid::createLocationService() {}
void EffectServiceHostAndroid::destroyLocationService() {}
void EffectServiceHostAndroid::createDateService() {}
void EffectServiceHostAndroid::destroyDateService() {}
void EffectServiceHostAndroid::createMusicService() {}
void EffectServiceHostAndroid::destroyMusicService() {}
void EffectServiceHostAndroid::createWeatherService() {}
void EffectServiceHostAndroid::destroyWeatherService() {}
void EffectServiceHostAndroid::destroyHTTPClientService() {}
void EffectServiceHostAndroid::destroyAssetService() {}
void EffectServiceHostAndroid::createAudioService() {}
void EffectServiceHostAndroid::destroyAudioService() {}
void EffectServiceHostAndroid::createVideoService() {}
void EffectServiceHostAndroid::destroyVideoService() {}
void EffectServiceHostAndroid::createLiveStreamingService() {}
void EffectServiceHostAndroid::destroyLiveStreamingService() {}
void EffectServiceHostAndroid::createInstructionService() {}
void EffectServiceHostAndroid::destroyInstructionService() {}
void EffectServiceHostAndroid::createInterEffectLinkingService() {}
void EffectServiceHostAndroid::destroyInterEffectLinkingService() {}
void EffectServiceHostAndroid::createUIControlService() {}
void EffectServiceHostAndroid::destroyUIControlService() {}

}  // namespace plimo::services::android
