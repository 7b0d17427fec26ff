#include "native/rivozorevoder/EffectServiceHostMain.h"

#include <new>
#include <string>

#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Speed/SpeedDataProviderAndroid.h"
#include "native/rivozorevoder/JavaServiceCalls.h"
#include "native/rivozorevoder/services/asset/AssetServiceAndroid.h"
#include "native/rivozorevoder/services/audio/AudioServiceAndroid.h"
#include "native/rivozorevoder/services/camerashare/CameraShareServiceAndroid.h"
#include "native/rivozorevoder/services/captureevent/CaptureEventServiceAndroid.h"
#include "native/rivozorevoder/services/date/DateServiceAndroid.h"
#include "native/rivozorevoder/services/identity/IdentityServiceAndroid.h"
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/services/intereffectlinking/InterEffectLinkingServiceAndroid.h"
#include "native/rivozorevoder/services/live/LiveStreamingServiceAndroid.h"
#include "native/rivozorevoder/services/locale/LocaleServiceAndroid.h"
#include "native/rivozorevoder/services/location/LocationServiceAndroid.h"
#include "native/rivozorevoder/services/music/MusicServiceAndroid.h"
#include "native/rivozorevoder/services/networking/HTTPClientServiceAndroid.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/services/uicontrol/UIControlServiceAndroid.h"
#include "native/rivozorevoder/services/video/VideoServiceAndroid.h"
#include "native/rivozorevoder/services/weather/WeatherServiceAndroid.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

jclass javaHostClass() { return jni::cachedJavaClass<EffectServiceHostMain>().get(); }

// The Java object of a service without a native peer (Service names its Java interface), or
// null for a null answer.
template <class Service>
jni::local_ref<jni::JObject> askJavaForPlainService(jobject javaHost, const char* method,
                                                    CachedMethod& cache) {
  jmethodID id =
      cache.get([&] { return jni::getMethodReturningObject<Service>(javaHostClass(), method); });
  return callJavaCreate(javaHost, id);
}

struct FaceTrackerDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/interfaces/"
      "FaceTrackerDataProvider;";
};

struct MotionDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/motion/interfaces/MotionDataProvider;";
};
struct SpeedDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/speed/interfaces/SpeedDataProvider;";
};
struct OpticalFlowProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/opticalflow/interfaces/"
      "OpticalFlowProvider;";
};
struct SegmentationDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/segmentation/interfaces/"
      "SegmentationDataProvider;";
};

jobject initHybrid(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jobject {
    auto host = std::make_unique<EffectServiceHostMain>(self);
    return jni::createHybridData(std::move(host)).release();
  });
}

void stopEffectNative(JNIEnv* env, jobject self) {
  jni::withPeer<EffectServiceHostMain>(env, self,
                                       [](EffectServiceHostMain& host) { host.stopEffect(); });
}

}  // namespace

EffectServiceHostMain::EffectServiceHostMain(jobject javaHost)
    : javaHost_(jni::make_global(jni::alias_ref<jni::JObject>(javaHost))) {}

EffectServiceHostMain::~EffectServiceHostMain() {
  dateService_.reset();
  uiControlService_.reset();
  interEffectLinkingService_.reset();
  instructionService_.reset();
  liveStreamingService_.reset();
  videoService_.reset();
  audioService_.reset();
  identityService_.reset();
  weatherService_.reset();
  musicService_.reset();
  locationService_.reset();
  localeService_.reset();
  deepLinkTextureService_.reset();
  cameraShareService_.reset();
  assetService_.reset();
  httpClientService_.reset();
  captureEventService_.reset();
  touchService_.reset();
  speedDataProvider_.reset();
  segmentationDataProvider_.reset();
  opticalFlowProvider_.reset();
  motionDataProvider_.reset();
  javaHost_.reset();
}

void EffectServiceHostMain::registerNatives() {
  static const std::string initDescriptor =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  static const std::string stopDescriptor = jni::methodDescriptor({}, "V");
  jni::cachedJavaClass<EffectServiceHostMain>()->registerNatives(
      {{const_cast<char*>("initHybrid"), const_cast<char*>(initDescriptor.c_str()),
        reinterpret_cast<void*>(&initHybrid)},
       {const_cast<char*>("stopEffect"), const_cast<char*>(stopDescriptor.c_str()),
        reinterpret_cast<void*>(&stopEffectNative)}});
  EffectServiceHostAndroid::registerNatives();
}

jclass EffectServiceHostMain::hostClass() const {
  return jni::cachedJavaClass<EffectServiceHostMain>().get();
}

void EffectServiceHostMain::createFaceTrackerDataProvider() {
  auto* peer = askJavaForPeer<FaceTrackerDataProviderInterface,
                              dataprovider::android::FaceTrackerDataProviderAndroid>(
      javaHost_.get(), hostClass(), "createFaceTrackerDataProvider", createFaceTrackerMethod_);
  std::lock_guard<std::mutex> lock(consumerMutex());
  faceTrackerProviderAndroid_ = peer;
}

void EffectServiceHostMain::destroyFaceTrackerDataProvider() {
  {
    std::lock_guard<std::mutex> lock(consumerMutex());
    faceTrackerProviderAndroid_ = nullptr;
  }
  tellJavaToDestroy(javaHost_.get(), hostClass(), "destroyFaceTrackerDataProvider",
                    destroyFaceTrackerMethod_);
}

void EffectServiceHostMain::createMotionDataProvider() {
  auto* peer =
      askJavaForPeer<MotionDataProviderInterface, motion::android::MotionDataProviderAndroid>(
          javaHost_.get(), hostClass(), "createMotionDataProvider", createMotionMethod_);
  if (peer == nullptr) {
    motionDataProvider_.reset();
    return;
  }
  peer->resetMatrix();
  if (!motionDataProvider_) motionDataProvider_ = peer->getDataProvider();
}

void EffectServiceHostMain::destroyMotionDataProvider() {
  motionDataProvider_.reset();
  tellJavaToDestroy(javaHost_.get(), hostClass(), "destroyMotionDataProvider",
                    destroyMotionMethod_);
}

void EffectServiceHostMain::createSpeedDataProvider() {
  auto* peer =
      askJavaForPeer<SpeedDataProviderInterface, dataprovider::android::SpeedDataProviderAndroid>(
          javaHost_.get(), hostClass(), "createSpeedDataProvider", createSpeedMethod_);
  if (peer == nullptr) {
    speedDataProvider_.reset();
    return;
  }
  speedDataProvider_ = peer->getSpeedSource();
}

void EffectServiceHostMain::destroySpeedDataProvider() {
  speedDataProvider_.reset();
  tellJavaToDestroy(javaHost_.get(), hostClass(), "destroySpeedDataProvider", destroySpeedMethod_);
}

void EffectServiceHostMain::createOpticalFlowProvider() {
  auto* peer = askJavaForPeer<OpticalFlowProviderInterface,
                              dataprovider::android::OpticalFlowProviderAndroid>(
      javaHost_.get(), hostClass(), "createOpticalFlowProvider", createOpticalFlowMethod_);
  std::lock_guard<std::mutex> lock(consumerMutex());
  opticalFlowProviderAndroid_ = peer;
  if (peer == nullptr) {
    opticalFlowProvider_.reset();
  } else {
    opticalFlowProvider_ = peer->getProvider();
  }
}

void EffectServiceHostMain::destroyOpticalFlowProvider() {
  {
    std::lock_guard<std::mutex> lock(consumerMutex());
    opticalFlowProviderAndroid_ = nullptr;
    opticalFlowProvider_.reset();
  }
  tellJavaToDestroy(javaHost_.get(), hostClass(), "destroyOpticalFlowProvider",
                    destroyOpticalFlowMethod_);
}

void EffectServiceHostMain::createSegmentationDataProvider() {
  auto* peer = askJavaForPeer<SegmentationDataProviderInterface,
                              dataprovider::android::SegmentationDataProviderAndroid>(
      javaHost_.get(), hostClass(), "createSegmentationDataProvider", createSegmentationMethod_);
  std::lock_guard<std::mutex> lock(consumerMutex());
  segmentationProviderAndroid_ = peer;
  if (peer == nullptr) {
    segmentationDataProvider_.reset();
  } else {
    segmentationDataProvider_ = peer->getSegmentationDataProvider();
  }
}

void EffectServiceHostMain::destroySegmentationDataProvider() {
  {
    std::lock_guard<std::mutex> lock(consumerMutex());
    segmentationProviderAndroid_ = nullptr;
    segmentationDataProvider_.reset();
  }
  tellJavaToDestroy(javaHost_.get(), hostClass(), "destroySegmentationDataProvider",
                    destroySegmentationMethod_);
}

std::shared_ptr<dataprovider::IFaceTrackerDataProvider>
EffectServiceHostMain::getFaceTrackerDataProvider() {
  if (faceTrackerProviderAndroid_ == nullptr) return nullptr;
  return faceTrackerProviderAndroid_->getFaceTrackerDataProvider();
}

void EffectServiceHostMain::setManifest(jobject javaManifest) {
  static const jmethodID method = jni::cachedJavaClass<EffectServiceHostMain>()->getMethod(
      "setManifest",
      jni::methodDescriptor(
          {"Lcom/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectManifest;"}, "V")
          .c_str());
  jni::Environment::current()->CallVoidMethod(javaHost_.get(), method, javaManifest);
  jni::throwPendingJniExceptionAsCppException();
}

std::shared_ptr<services::IAudioService> EffectServiceHostMain::getAudioService() {
  return audioService_;
}
std::shared_ptr<services::ICameraShareService> EffectServiceHostMain::getCameraShareService() {
  return cameraShareService_;
}
std::shared_ptr<services::ICaptureEventService> EffectServiceHostMain::getCaptureEventService() {
  return captureEventService_;
}
std::shared_ptr<services::IDateService> EffectServiceHostMain::getDateService() {
  return dateService_;
}
std::shared_ptr<services::IUIControlService> EffectServiceHostMain::getUIControlService() {
  return uiControlService_;
}
std::shared_ptr<services::IAssetService> EffectServiceHostMain::getAssetService() {
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  static CachedMethod create;
  if (!assetService_) {
    jni::local_ref<jni::JObject> object =
        askJavaForPlainService<AssetServiceAndroid>(javaHost_.get(), "createAssetService", create);
    if (object) assetService_ = AssetServiceAndroid::create(object.get());
  }
  return assetService_;
}
std::shared_ptr<services::ILocationService> EffectServiceHostMain::getLocationService() {
  return locationService_;
}
std::shared_ptr<services::IMusicService> EffectServiceHostMain::getMusicService() {
  return musicService_;
}
std::shared_ptr<services::IWeatherService> EffectServiceHostMain::getWeatherService() {
  return weatherService_;
}
std::shared_ptr<services::IHTTPClientService> EffectServiceHostMain::getHTTPClientService() {
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  static CachedMethod create;
  if (!httpClientService_) {
    jni::local_ref<jni::JObject> object = askJavaForPlainService<HTTPClientServiceAndroid>(
        javaHost_.get(), "createHTTPClientService", create);
    if (object) httpClientService_ = HTTPClientServiceAndroid::create(object.get());
  }
  return httpClientService_;
}
std::shared_ptr<services::IIdentityService> EffectServiceHostMain::getIdentityService() {
  return identityService_;
}
std::shared_ptr<services::IInstructionService> EffectServiceHostMain::getInstructionService() {
  return instructionService_;
}
std::shared_ptr<services::ILiveStreamingService> EffectServiceHostMain::getLiveStreamingService() {
  return liveStreamingService_;
}
std::shared_ptr<services::ILocaleService> EffectServiceHostMain::getLocaleService() {
  return localeService_;
}
std::shared_ptr<services::IVideoDataService> EffectServiceHostMain::getVideoService() {
  return videoService_;
}
std::shared_ptr<IVideoServiceAndroid> EffectServiceHostMain::getVideoServiceAndroid() {
  return videoService_;
}
std::shared_ptr<services::IInterEffectLinkingService>
EffectServiceHostMain::getInterEffectLinkingService() {
  return interEffectLinkingService_;
}
std::shared_ptr<services::CaptureInfoSource> EffectServiceHostMain::getCaptureInfoSource() {
  if (!captureEventService_) return nullptr;
  return captureEventService_->getCaptureInfoSource();
}
std::shared_ptr<dataprovider::IMotionDataProvider> EffectServiceHostMain::getMotionDataProvider() {
  return motionDataProvider_;
}
std::shared_ptr<dataprovider::IOpticalFlowDataProvider>
EffectServiceHostMain::getOpticalFlowDataProvider() {
  return opticalFlowProvider_;
}
std::shared_ptr<dataprovider::ISegmentationDataProvider>
EffectServiceHostMain::getSegmentationDataProvider() {
  return segmentationDataProvider_;
}
std::shared_ptr<services::ITouchService> EffectServiceHostMain::getTouchService() {
  return touchService_;
}
std::shared_ptr<dataprovider::ISpeedDataProvider> EffectServiceHostMain::getSpeedDataProvider() {
  return speedDataProvider_;
}
FaceTrackerFrameConsumer* EffectServiceHostMain::getFaceTrackingProviderAndroid() {
  return faceTrackerProviderAndroid_;
}
OpticalFlowFrameConsumer* EffectServiceHostMain::getOpticalFlowDataProviderAndroid() {
  return opticalFlowProviderAndroid_;
}
SegmentationFrameConsumer* EffectServiceHostMain::getSegmentationDataProviderAndroid() {
  return segmentationProviderAndroid_;
}
TouchServiceAndroid* EffectServiceHostMain::getTouchServiceAndroid() {
  return touchServiceAndroid_;
}
ManifestConsumer* EffectServiceHostMain::getInstructionServiceAndroid() {
  return instructionServiceAndroid_;
}
ManifestConsumer* EffectServiceHostMain::getInterEffectLinkingServiceAndroid() {
  return interEffectLinkingServiceAndroid_;
}

// Platform services.
namespace {

template <const char* kDescriptor>
struct JavaInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor = kDescriptor;
};

constexpr char kWeatherService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/weather/interfaces/WeatherService;";
constexpr char kMusicService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/music/interfaces/MusicService;";
constexpr char kLocationService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/location/interfaces/LocationService;";
constexpr char kDateService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/date/interfaces/DateService;";
constexpr char kLocaleService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/locale/interfaces/LocaleService;";
constexpr char kCaptureEventService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/captureevent/interfaces/CaptureEventService;";
constexpr char kInstructionService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/instruction/interfaces/InstructionService;";

// The peer of the Java service the host method makes, or null for a null answer.
template <const char* kInterface, class Peer>
Peer* askForServicePeer(jobject javaHost, const char* method, CachedMethod& cache) {
  return askJavaForPeer<JavaInterface<kInterface>, Peer>(javaHost, javaHostClass(), method, cache);
}

void tellJava(jobject javaHost, const char* method, CachedMethod& cache) {
  tellJavaToDestroy(javaHost, javaHostClass(), method, cache);
}

// The create of a service reached through a bridge over its peer's link.
template <const char* kInterface, class Peer, class Bridge, class Member>
void createBridged(jobject javaHost, const char* method, CachedMethod& cache, Member& member) {
  if (member) return;
  Peer* peer = askForServicePeer<kInterface, Peer>(javaHost, method, cache);
  if (peer == nullptr) {
    member.reset();
    return;
  }
  member = std::make_shared<Bridge>(peer->link());
}

// Java first: when Java throws, the bridge stays.
template <class Member>
void destroyJavaFirst(jobject javaHost, const char* method, CachedMethod& cache, Member& member) {
  if (!member) return;
  tellJava(javaHost, method, cache);
  member.reset();
}

}  // namespace

void EffectServiceHostMain::createWeatherService() {
  static CachedMethod create;
  createBridged<kWeatherService, WeatherServiceAndroid, WeatherServiceBridge>(
      javaHost_.get(), "createWeatherService", create, weatherService_);
}

void EffectServiceHostMain::destroyWeatherService() {
  static CachedMethod destroy;
  destroyJavaFirst(javaHost_.get(), "destroyWeatherService", destroy, weatherService_);
}

void EffectServiceHostMain::createMusicService() {
  static CachedMethod create;
  createBridged<kMusicService, MusicServiceAndroid, MusicServiceBridge>(
      javaHost_.get(), "createMusicService", create, musicService_);
}

void EffectServiceHostMain::destroyMusicService() {
  static CachedMethod destroy;
  destroyJavaFirst(javaHost_.get(), "destroyMusicService", destroy, musicService_);
}

void EffectServiceHostMain::createLocationService() {
  static CachedMethod create;
  createBridged<kLocationService, LocationServiceAndroid, LocationServiceBridge>(
      javaHost_.get(), "createLocationService", create, locationService_);
}

void EffectServiceHostMain::destroyLocationService() {
  static CachedMethod destroy;
  destroyJavaFirst(javaHost_.get(), "destroyLocationService", destroy, locationService_);
}

void EffectServiceHostMain::createDateService() {
  static CachedMethod create;
  createBridged<kDateService, DateServiceAndroid, DateServiceBridge>(
      javaHost_.get(), "createDateService", create, dateService_);
}

void EffectServiceHostMain::destroyDateService() {
  static CachedMethod destroy;
  destroyJavaFirst(javaHost_.get(), "destroyDateService", destroy, dateService_);
}

void EffectServiceHostMain::createLocaleService() {
  static CachedMethod create;
  if (localeService_) return;
  auto* peer = askForServicePeer<kLocaleService, LocaleServiceAndroid>(
      javaHost_.get(), "createLocaleService", create);
  if (peer == nullptr) return;
  localeService_ = peer->getService();
}

void EffectServiceHostMain::createIdentityService() {
  static CachedMethod create;
  if (identityService_) return;
  jni::local_ref<jni::JObject> object = askJavaForPlainService<IdentityServiceAndroid>(
      javaHost_.get(), "createIdentityService", create);
  if (!object) {
    identityService_.reset();
    return;
  }
  identityService_ = std::make_shared<IdentityServiceAndroid>(object.get());
}

void EffectServiceHostMain::destroyIdentityService() {
  static CachedMethod destroy;
  if (!identityService_) return;
  identityService_.reset();
  tellJava(javaHost_.get(), "destroyIdentityService", destroy);
}

void EffectServiceHostMain::destroyHTTPClientService() {
  static CachedMethod destroy;
  {
    std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
    if (!httpClientService_) return;
    httpClientService_.reset();
  }
  tellJava(javaHost_.get(), "destroyHTTPClientService", destroy);
}

void EffectServiceHostMain::destroyAssetService() {
  static CachedMethod destroy;
  {
    std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
    if (!assetService_) return;
    assetService_.reset();
  }
  tellJava(javaHost_.get(), "destroyAssetService", destroy);
}

void EffectServiceHostMain::createCaptureEventService() {
  static CachedMethod create;
  if (captureEventService_) return;
  auto* peer = askForServicePeer<kCaptureEventService, CaptureEventServiceAndroid>(
      javaHost_.get(), "createCaptureEventService", create);
  if (peer == nullptr) return;
  captureEventService_ = peer->getService();
}

void EffectServiceHostMain::createInstructionService() {
  static CachedMethod create;
  if (instructionService_) {
    std::static_pointer_cast<InstructionService>(instructionService_)->reset();
    return;
  }
  auto* peer = askForServicePeer<kInstructionService, InstructionServiceAndroid>(
      javaHost_.get(), "createInstructionService", create);
  if (peer == nullptr) {
    instructionServiceAndroid_ = nullptr;
    instructionService_.reset();
    return;
  }
  instructionServiceAndroid_ = peer;
  instructionService_ = peer->getInstructionService();
}

void EffectServiceHostMain::destroyInstructionService() {
  static CachedMethod destroy;
  if (!instructionService_) return;
  instructionService_.reset();
  instructionServiceAndroid_ = nullptr;
  tellJava(javaHost_.get(), "destroyInstructionService", destroy);
}

// The second part of the platform services.
namespace {

constexpr char kTouchService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/touch/interfaces/TouchService;";
constexpr char kVideoService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/video/interfaces/VideoService;";
constexpr char kAudioService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/audio/interfaces/AudioService;";
constexpr char kLiveStreamingService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/LiveStreamingService;";
constexpr char kUIControlService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/uicontrol/interfaces/UIControlService;";
constexpr char kInterEffectLinkingService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/intereffectlinking/interfaces/"
    "InterEffectLinkingService;";
constexpr char kCameraShareService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/camerashare/interfaces/CameraShareService;";

}  // namespace

void EffectServiceHostMain::setVideoCacheFolder(std::string folder) {
  videoCacheFolder_ = std::move(folder);
}

void EffectServiceHostMain::createTouchService() {
  static CachedMethod create;
  if (touchService_) return;
  auto* peer = askForServicePeer<kTouchService, TouchServiceAndroid>(javaHost_.get(),
                                                                     "createTouchService", create);
  if (peer == nullptr) return;
  touchService_ = peer->getTouchQueue();
  touchServiceAndroid_ = peer;
}

void EffectServiceHostMain::destroyTouchService() {
  static CachedMethod destroy;
  if (!touchService_) return;
  touchServiceAndroid_ = nullptr;
  touchService_.reset();
  tellJava(javaHost_.get(), "destroyTouchService", destroy);
}

void EffectServiceHostMain::createVideoService() {
  static CachedMethod create;
  if (videoService_) return;
  auto* peer = askForServicePeer<kVideoService, VideoServiceAndroid>(javaHost_.get(),
                                                                     "createVideoService", create);
  if (peer == nullptr) return;
  videoService_ = std::make_shared<VideoDataServiceAndroid>(peer->link(), videoCacheFolder_);
}

void EffectServiceHostMain::destroyVideoService() {
  static CachedMethod destroy;
  destroyJavaFirst(javaHost_.get(), "destroyVideoService", destroy, videoService_);
}

void EffectServiceHostMain::createAudioService() {
  static CachedMethod create;
  if (audioService_) return;
  const jmethodID id = create.get([] {
    return jni::cachedJavaClass<EffectServiceHostMain>()->getMethod(
        "createAudioService", jni::methodDescriptor({"Z", "Z"}, kAudioService).c_str());
  });
  const std::shared_ptr<const manifest::Manifest> effect = manifest();
  const bool optionA = effect && effect->getAudioOptionA();
  const bool optionB = effect && effect->getAudioOptionB();
  JNIEnv* env = jni::Environment::current();
  auto object = jni::adopt_local<jni::JObject>(env->CallObjectMethod(
      javaHost_.get(), id, static_cast<jboolean>(optionA), static_cast<jboolean>(optionB)));
  jni::throwPendingJniExceptionAsCppException();
  if (!object) return;
  audioService_ =
      std::make_shared<JavaAudioService>(AudioServiceAndroid::nativePeer(object)->link());
}

void EffectServiceHostMain::destroyAudioService() {
  static CachedMethod destroy;
  if (!audioService_) return;
  audioService_.reset();
  tellJava(javaHost_.get(), "destroyAudioService", destroy);
}

void EffectServiceHostMain::createLiveStreamingService() {
  static CachedMethod create;
  if (liveStreamingService_) return;
  auto* peer = askForServicePeer<kLiveStreamingService, LiveStreamingServiceAndroid>(
      javaHost_.get(), "createLiveStreamingService", create);
  if (peer == nullptr) return;
  liveStreamingService_ = peer->getService();
}

void EffectServiceHostMain::destroyLiveStreamingService() {
  static CachedMethod destroy;
  if (!liveStreamingService_) return;
  liveStreamingService_.reset();
  tellJava(javaHost_.get(), "destroyLiveStreamingService", destroy);
}

void EffectServiceHostMain::createUIControlService() {
  static CachedMethod create;
  if (uiControlService_) return;
  auto* peer = askForServicePeer<kUIControlService, UIControlServiceAndroid>(
      javaHost_.get(), "createUIControlService", create);
  if (peer == nullptr) return;
  std::shared_ptr<UIControlService> service = peer->getService();
  const std::shared_ptr<const manifest::Manifest> effect = manifest();
  if (effect && effect->editableText) service->setEditableText(*effect->editableText);
  uiControlService_ = std::move(service);
}

void EffectServiceHostMain::destroyUIControlService() {
  static CachedMethod destroy;
  if (!uiControlService_) return;
  uiControlService_.reset();
  tellJava(javaHost_.get(), "destroyUIControlService", destroy);
}

void EffectServiceHostMain::createInterEffectLinkingService() {
  static CachedMethod create;
  if (interEffectLinkingService_) {
    std::static_pointer_cast<InterEffectLinkingService>(interEffectLinkingService_)
        ->clearLinkableEffectIds();
    return;
  }
  auto* peer = askForServicePeer<kInterEffectLinkingService, InterEffectLinkingServiceAndroid>(
      javaHost_.get(), "createInterEffectLinkingService", create);
  if (peer == nullptr) return;
  interEffectLinkingServiceAndroid_ = peer;
  interEffectLinkingService_ = peer->getService();
}

void EffectServiceHostMain::destroyInterEffectLinkingService() {
  static CachedMethod destroy;
  if (!interEffectLinkingService_) return;
  interEffectLinkingService_.reset();
  interEffectLinkingServiceAndroid_ = nullptr;
  tellJava(javaHost_.get(), "destroyInterEffectLinkingService", destroy);
}

void EffectServiceHostMain::createCameraShareService() {
  static CachedMethod create;
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  if (cameraShareService_) return;
  auto* peer = askForServicePeer<kCameraShareService, CameraShareServiceAndroid>(
      javaHost_.get(), "createCameraShareService", create);
  if (peer == nullptr) return;
  cameraShareService_ = peer->getCameraShareService();
}

std::shared_ptr<services::IDeepLinkTextureService>
EffectServiceHostMain::getDeepLinkTextureService() {
  static CachedMethod create;
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  if (!deepLinkTextureService_) {
    auto* peer = askForServicePeer<kCameraShareService, CameraShareServiceAndroid>(
        javaHost_.get(), "createCameraShareService", create);
    if (peer != nullptr) deepLinkTextureService_ = peer->getDeepLinkTextureService();
  }
  return deepLinkTextureService_;
}

}  // namespace plimo::services::android
