#include "native/rivozorevoder/EffectServiceHostMain.h"

#include <new>
#include <string>

#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Speed/SpeedDataProviderAndroid.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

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
  auto* peer = askJavaForPeer<MotionDataProviderInterface, motion::android::MotionDataProviderAndroid>(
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
  auto* peer = askJavaForPeer<SpeedDataProviderInterface, dataprovider::android::SpeedDataProviderAndroid>(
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
  return assetService_;
}
std::shared_ptr<services::IDeepLinkTextureService>
EffectServiceHostMain::getDeepLinkTextureService() {
  std::lock_guard<std::recursive_mutex> lifecycle(lifecycleMutex());
  return deepLinkTextureService_;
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

}  // namespace plimo::services::android
