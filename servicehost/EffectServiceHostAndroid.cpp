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

#define PLIMO_SERVICE_HOST_BASE_GET(Type, name) \
  Type EffectServiceHostAndroid::name() { return nullptr; }
#define PLIMO_SERVICE_HOST_BASE_CHANGE(name) \
  void EffectServiceHostAndroid::name() {}
#define PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST(name) \
  void EffectServiceHostAndroid::name(std::shared_ptr<const manifest::Manifest>) {}
PLIMO_SERVICE_HOST_OPERATIONS(PLIMO_SERVICE_HOST_BASE_GET, PLIMO_SERVICE_HOST_BASE_CHANGE,
                              PLIMO_SERVICE_HOST_BASE_CHANGE,
                              PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST)
#undef PLIMO_SERVICE_HOST_BASE_GET
#undef PLIMO_SERVICE_HOST_BASE_CHANGE
#undef PLIMO_SERVICE_HOST_BASE_CREATE_FOR_MANIFEST

}  // namespace plimo::services::android
