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

// Every create and destroy of the host goes through these two, so that no service forgets its
// guard: a create does nothing while its service is held, a destroy nothing while it is not.
// A Java throw leaves the members as they were, except what a destroy released before it.
template <class Ask, class Store>
void createUnlessHeld(bool held, Ask&& ask, Store&& store) {
  if (held) return;
  store(ask());
}

// When a destroy tells Java: before the members are released (they stay when Java throws) or
// after.
enum class TellJava { kFirst, kLast };

template <class Release>
void destroyIfHeld(bool held, TellJava when, jobject javaHost, const char* method,
                   CachedMethod& cache, Release&& release) {
  if (!held) return;
  if (when == TellJava::kFirst) tellJavaToDestroy(javaHost, javaHostClass(), method, cache);
  release();
  if (when == TellJava::kLast) tellJavaToDestroy(javaHost, javaHostClass(), method, cache);
}

// The ask step of a service whose Java object has a peer of type Peer (null for a null answer).
template <class Interface, class Peer>
auto peerFromJava(jobject javaHost, const char* method, CachedMethod& cache) {
  return [javaHost, method, &cache] {
    return askJavaForPeer<Interface, Peer>(javaHost, javaHostClass(), method, cache);
  };
}

// The ask step of a service whose Java object has no peer (Service names its interface).
template <class Service>
auto plainObjectFromJava(jobject javaHost, const char* method, CachedMethod& cache) {
  return [javaHost, method, &cache] {
    return askJavaForPlainService<Service>(javaHost, method, cache);
  };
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

void EffectServiceHostMain::createFaceTrackerDataProvider() {
  createUnlessHeld(faceTrackerProviderAndroid_ != nullptr,
                   peerFromJava<FaceTrackerDataProviderInterface,
                                dataprovider::android::FaceTrackerDataProviderAndroid>(
                       javaHost_.get(), "createFaceTrackerDataProvider", createFaceTrackerMethod_),
                   [&](dataprovider::android::FaceTrackerDataProviderAndroid* peer) {
                     std::lock_guard<std::mutex> lock(consumerMutex());
                     faceTrackerProviderAndroid_ = peer;
                   });
}

void EffectServiceHostMain::destroyFaceTrackerDataProvider() {
  destroyIfHeld(faceTrackerProviderAndroid_ != nullptr, TellJava::kLast, javaHost_.get(),
                "destroyFaceTrackerDataProvider", destroyFaceTrackerMethod_, [&] {
                  std::lock_guard<std::mutex> lock(consumerMutex());
                  faceTrackerProviderAndroid_ = nullptr;
                });
}

void EffectServiceHostMain::createMotionDataProvider() {
  // Java is asked every time; the provider followed is that of the object Java answers.
  createUnlessHeld(
      false,
      peerFromJava<MotionDataProviderInterface, motion::android::MotionDataProviderAndroid>(
          javaHost_.get(), "createMotionDataProvider", createMotionMethod_),
      [&](motion::android::MotionDataProviderAndroid* peer) {
        if (peer == nullptr) {
          motionDataProvider_.reset();
          return;
        }
        peer->resetMatrix();
        motionDataProvider_ = peer->getDataProvider();
      });
}

void EffectServiceHostMain::destroyMotionDataProvider() {
  destroyIfHeld(motionDataProvider_ != nullptr, TellJava::kLast, javaHost_.get(),
                "destroyMotionDataProvider", destroyMotionMethod_,
                [&] { motionDataProvider_.reset(); });
}

void EffectServiceHostMain::createSpeedDataProvider() {
  // Java is asked every time; the last answer's provider replaces the one held.
  createUnlessHeld(
      false,
      peerFromJava<SpeedDataProviderInterface, dataprovider::android::SpeedDataProviderAndroid>(
          javaHost_.get(), "createSpeedDataProvider", createSpeedMethod_),
      [&](dataprovider::android::SpeedDataProviderAndroid* peer) {
        speedDataProvider_ = peer == nullptr ? nullptr : peer->getSpeedSource();
      });
}

void EffectServiceHostMain::destroySpeedDataProvider() {
  destroyIfHeld(speedDataProvider_ != nullptr, TellJava::kLast, javaHost_.get(),
                "destroySpeedDataProvider", destroySpeedMethod_,
                [&] { speedDataProvider_.reset(); });
}

void EffectServiceHostMain::createOpticalFlowProvider() {
  createUnlessHeld(
      opticalFlowProviderAndroid_ != nullptr || opticalFlowProvider_,
      peerFromJava<OpticalFlowProviderInterface, dataprovider::android::OpticalFlowProviderAndroid>(
          javaHost_.get(), "createOpticalFlowProvider", createOpticalFlowMethod_),
      [&](dataprovider::android::OpticalFlowProviderAndroid* peer) {
        std::lock_guard<std::mutex> lock(consumerMutex());
        opticalFlowProviderAndroid_ = peer;
        opticalFlowProvider_ = peer == nullptr ? nullptr : peer->getProvider();
      });
}

void EffectServiceHostMain::destroyOpticalFlowProvider() {
  destroyIfHeld(opticalFlowProviderAndroid_ != nullptr || opticalFlowProvider_, TellJava::kLast,
                javaHost_.get(), "destroyOpticalFlowProvider", destroyOpticalFlowMethod_, [&] {
                  std::lock_guard<std::mutex> lock(consumerMutex());
                  opticalFlowProvider_.reset();
                  opticalFlowProviderAndroid_ = nullptr;
                });
}

void EffectServiceHostMain::createSegmentationDataProvider() {
  createUnlessHeld(
      segmentationProviderAndroid_ != nullptr || segmentationDataProvider_,
      peerFromJava<SegmentationDataProviderInterface,
                   dataprovider::android::SegmentationDataProviderAndroid>(
          javaHost_.get(), "createSegmentationDataProvider", createSegmentationMethod_),
      [&](dataprovider::android::SegmentationDataProviderAndroid* peer) {
        std::lock_guard<std::mutex> lock(consumerMutex());
        segmentationProviderAndroid_ = peer;
        segmentationDataProvider_ = peer == nullptr ? nullptr : peer->getSegmentationDataProvider();
      });
}

void EffectServiceHostMain::destroySegmentationDataProvider() {
  destroyIfHeld(segmentationProviderAndroid_ != nullptr || segmentationDataProvider_,
                TellJava::kLast, javaHost_.get(), "destroySegmentationDataProvider",
                destroySegmentationMethod_, [&] {
                  std::lock_guard<std::mutex> lock(consumerMutex());
                  segmentationDataProvider_.reset();
                  segmentationProviderAndroid_ = nullptr;
                });
}

std::shared_ptr<dataprovider::IFaceTrackerDataProvider>
EffectServiceHostMain::getFaceTrackerDataProvider() {
  // The destroy clears the peer under this lock before Java frees it.
  std::lock_guard<std::mutex> lock(consumerMutex());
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
  createUnlessHeld(
      static_cast<bool>(assetService_),
      plainObjectFromJava<AssetServiceAndroid>(javaHost_.get(), "createAssetService", create),
      [&](const jni::local_ref<jni::JObject>& object) {
        if (object) assetService_ = AssetServiceAndroid::create(object.get());
      });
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
  createUnlessHeld(static_cast<bool>(httpClientService_),
                   plainObjectFromJava<HTTPClientServiceAndroid>(javaHost_.get(),
                                                                 "createHTTPClientService", create),
                   [&](const jni::local_ref<jni::JObject>& object) {
                     if (object)
                       httpClientService_ = HTTPClientServiceAndroid::create(object.get());
                   });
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

// The ask step of a service whose Java object implements kInterface and has a Peer.
template <const char* kInterface, class Peer>
auto servicePeerFromJava(jobject javaHost, const char* method, CachedMethod& cache) {
  return peerFromJava<JavaInterface<kInterface>, Peer>(javaHost, method, cache);
}

// The create of a service reached through a bridge over its peer's link.
template <const char* kInterface, class Peer, class Bridge, class Member>
void createBridged(jobject javaHost, const char* method, CachedMethod& cache, Member& member) {
  createUnlessHeld(static_cast<bool>(member),
                   servicePeerFromJava<kInterface, Peer>(javaHost, method, cache), [&](Peer* peer) {
                     if (peer == nullptr) {
                       member.reset();
                     } else {
                       member = std::make_shared<Bridge>(peer->link());
                     }
                   });
}

// The destroy of a service whose only member is `member`.
template <class Member>
void destroyMember(TellJava when, jobject javaHost, const char* method, CachedMethod& cache,
                   Member& member) {
  destroyIfHeld(static_cast<bool>(member), when, javaHost, method, cache, [&] { member.reset(); });
}

}  // namespace

void EffectServiceHostMain::createWeatherService() {
  static CachedMethod create;
  createBridged<kWeatherService, WeatherServiceAndroid, WeatherServiceBridge>(
      javaHost_.get(), "createWeatherService", create, weatherService_);
}

void EffectServiceHostMain::destroyWeatherService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kFirst, javaHost_.get(), "destroyWeatherService", destroy,
                weatherService_);
}

void EffectServiceHostMain::createMusicService() {
  static CachedMethod create;
  createBridged<kMusicService, MusicServiceAndroid, MusicServiceBridge>(
      javaHost_.get(), "createMusicService", create, musicService_);
}

void EffectServiceHostMain::destroyMusicService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kFirst, javaHost_.get(), "destroyMusicService", destroy, musicService_);
}

void EffectServiceHostMain::createLocationService() {
  static CachedMethod create;
  createBridged<kLocationService, LocationServiceAndroid, LocationServiceBridge>(
      javaHost_.get(), "createLocationService", create, locationService_);
}

void EffectServiceHostMain::destroyLocationService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kFirst, javaHost_.get(), "destroyLocationService", destroy,
                locationService_);
}

void EffectServiceHostMain::createDateService() {
  static CachedMethod create;
  createBridged<kDateService, DateServiceAndroid, DateServiceBridge>(
      javaHost_.get(), "createDateService", create, dateService_);
}

void EffectServiceHostMain::destroyDateService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kFirst, javaHost_.get(), "destroyDateService", destroy, dateService_);
}

void EffectServiceHostMain::createLocaleService() {
  static CachedMethod create;
  createUnlessHeld(static_cast<bool>(localeService_),
                   servicePeerFromJava<kLocaleService, LocaleServiceAndroid>(
                       javaHost_.get(), "createLocaleService", create),
                   [&](LocaleServiceAndroid* peer) {
                     if (peer != nullptr) localeService_ = peer->getService();
                   });
}

void EffectServiceHostMain::createIdentityService() {
  static CachedMethod create;
  createUnlessHeld(
      static_cast<bool>(identityService_),
      plainObjectFromJava<IdentityServiceAndroid>(javaHost_.get(), "createIdentityService", create),
      [&](const jni::local_ref<jni::JObject>& object) {
        if (!object) {
          identityService_.reset();
        } else {
          identityService_ = std::make_shared<IdentityServiceAndroid>(object.get());
        }
      });
}

void EffectServiceHostMain::destroyIdentityService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kLast, javaHost_.get(), "destroyIdentityService", destroy,
                identityService_);
}

void EffectServiceHostMain::destroyHTTPClientService() {
  static CachedMethod destroy;
  bool held;
  {
    std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
    held = static_cast<bool>(httpClientService_);
    httpClientService_.reset();
  }
  destroyIfHeld(held, TellJava::kLast, javaHost_.get(), "destroyHTTPClientService", destroy, [] {});
}

void EffectServiceHostMain::destroyAssetService() {
  static CachedMethod destroy;
  bool held;
  {
    std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
    held = static_cast<bool>(assetService_);
    assetService_.reset();
  }
  destroyIfHeld(held, TellJava::kLast, javaHost_.get(), "destroyAssetService", destroy, [] {});
}

void EffectServiceHostMain::createCaptureEventService() {
  static CachedMethod create;
  createUnlessHeld(static_cast<bool>(captureEventService_),
                   servicePeerFromJava<kCaptureEventService, CaptureEventServiceAndroid>(
                       javaHost_.get(), "createCaptureEventService", create),
                   [&](CaptureEventServiceAndroid* peer) {
                     if (peer != nullptr) captureEventService_ = peer->getService();
                   });
}

void EffectServiceHostMain::createInstructionService() {
  static CachedMethod create;
  if (instructionService_) {
    std::static_pointer_cast<InstructionService>(instructionService_)->reset();
    return;
  }
  createUnlessHeld(false,
                   servicePeerFromJava<kInstructionService, InstructionServiceAndroid>(
                       javaHost_.get(), "createInstructionService", create),
                   [&](InstructionServiceAndroid* peer) {
                     instructionServiceAndroid_ = peer;
                     instructionService_ =
                         peer == nullptr ? nullptr : peer->getInstructionService();
                   });
}

void EffectServiceHostMain::destroyInstructionService() {
  static CachedMethod destroy;
  destroyIfHeld(static_cast<bool>(instructionService_), TellJava::kLast, javaHost_.get(),
                "destroyInstructionService", destroy, [&] {
                  instructionService_.reset();
                  instructionServiceAndroid_ = nullptr;
                });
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
  createUnlessHeld(static_cast<bool>(touchService_),
                   servicePeerFromJava<kTouchService, TouchServiceAndroid>(
                       javaHost_.get(), "createTouchService", create),
                   [&](TouchServiceAndroid* peer) {
                     if (peer == nullptr) return;
                     touchService_ = peer->getTouchQueue();
                     touchServiceAndroid_ = peer;
                   });
}

void EffectServiceHostMain::destroyTouchService() {
  static CachedMethod destroy;
  destroyIfHeld(static_cast<bool>(touchService_), TellJava::kLast, javaHost_.get(),
                "destroyTouchService", destroy, [&] {
                  touchServiceAndroid_ = nullptr;
                  touchService_.reset();
                });
}

void EffectServiceHostMain::createVideoService() {
  static CachedMethod create;
  createUnlessHeld(static_cast<bool>(videoService_),
                   servicePeerFromJava<kVideoService, VideoServiceAndroid>(
                       javaHost_.get(), "createVideoService", create),
                   [&](VideoServiceAndroid* peer) {
                     if (peer == nullptr) return;
                     videoService_ =
                         std::make_shared<VideoDataServiceAndroid>(peer->link(), videoCacheFolder_);
                   });
}

void EffectServiceHostMain::destroyVideoService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kFirst, javaHost_.get(), "destroyVideoService", destroy, videoService_);
}

void EffectServiceHostMain::createAudioService() {
  static CachedMethod create;
  createUnlessHeld(
      static_cast<bool>(audioService_),
      [&] {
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
        return object ? AudioServiceAndroid::nativePeer(object) : nullptr;
      },
      [&](AudioServiceAndroid* peer) {
        if (peer != nullptr) audioService_ = std::make_shared<JavaAudioService>(peer->link());
      });
}

void EffectServiceHostMain::destroyAudioService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kLast, javaHost_.get(), "destroyAudioService", destroy, audioService_);
}

void EffectServiceHostMain::createLiveStreamingService() {
  static CachedMethod create;
  createUnlessHeld(static_cast<bool>(liveStreamingService_),
                   servicePeerFromJava<kLiveStreamingService, LiveStreamingServiceAndroid>(
                       javaHost_.get(), "createLiveStreamingService", create),
                   [&](LiveStreamingServiceAndroid* peer) {
                     if (peer != nullptr) liveStreamingService_ = peer->getService();
                   });
}

void EffectServiceHostMain::destroyLiveStreamingService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kLast, javaHost_.get(), "destroyLiveStreamingService", destroy,
                liveStreamingService_);
}

void EffectServiceHostMain::createUIControlService() {
  static CachedMethod create;
  createUnlessHeld(static_cast<bool>(uiControlService_),
                   servicePeerFromJava<kUIControlService, UIControlServiceAndroid>(
                       javaHost_.get(), "createUIControlService", create),
                   [&](UIControlServiceAndroid* peer) {
                     if (peer == nullptr) return;
                     std::shared_ptr<UIControlService> service = peer->getService();
                     const std::shared_ptr<const manifest::Manifest> effect = manifest();
                     if (effect && effect->editableText) {
                       service->setEditableText(*effect->editableText);
                     }
                     uiControlService_ = std::move(service);
                   });
}

void EffectServiceHostMain::destroyUIControlService() {
  static CachedMethod destroy;
  destroyMember(TellJava::kFirst, javaHost_.get(), "destroyUIControlService", destroy,
                uiControlService_);
}

void EffectServiceHostMain::createInterEffectLinkingService() {
  static CachedMethod create;
  if (interEffectLinkingService_) {
    std::static_pointer_cast<InterEffectLinkingService>(interEffectLinkingService_)
        ->clearLinkableEffectIds();
    return;
  }
  createUnlessHeld(
      false,
      servicePeerFromJava<kInterEffectLinkingService, InterEffectLinkingServiceAndroid>(
          javaHost_.get(), "createInterEffectLinkingService", create),
      [&](InterEffectLinkingServiceAndroid* peer) {
        if (peer == nullptr) return;
        interEffectLinkingServiceAndroid_ = peer;
        interEffectLinkingService_ = peer->getService();
      });
}

void EffectServiceHostMain::destroyInterEffectLinkingService() {
  static CachedMethod destroy;
  destroyIfHeld(static_cast<bool>(interEffectLinkingService_), TellJava::kLast, javaHost_.get(),
                "destroyInterEffectLinkingService", destroy, [&] {
                  interEffectLinkingService_.reset();
                  interEffectLinkingServiceAndroid_ = nullptr;
                });
}

void EffectServiceHostMain::createCameraShareService() {
  static CachedMethod create;
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  createUnlessHeld(static_cast<bool>(cameraShareService_),
                   servicePeerFromJava<kCameraShareService, CameraShareServiceAndroid>(
                       javaHost_.get(), "createCameraShareService", create),
                   [&](CameraShareServiceAndroid* peer) {
                     if (peer != nullptr) cameraShareService_ = peer->getCameraShareService();
                   });
}

std::shared_ptr<services::IDeepLinkTextureService>
EffectServiceHostMain::getDeepLinkTextureService() {
  static CachedMethod create;
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  createUnlessHeld(static_cast<bool>(deepLinkTextureService_),
                   servicePeerFromJava<kCameraShareService, CameraShareServiceAndroid>(
                       javaHost_.get(), "createCameraShareService", create),
                   [&](CameraShareServiceAndroid* peer) {
                     if (peer != nullptr) {
                       deepLinkTextureService_ = peer->getDeepLinkTextureService();
                     }
                   });
  return deepLinkTextureService_;
}

}  // namespace plimo::services::android
