#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"

#include <string>

#include "native/rivozorevoder/DataProviders/ProviderNatives.h"

namespace plimo::dataprovider::android {
namespace {

namespace jni = velkor::jni;
using Peer = FaceTrackerDataProviderAndroid;

void loadModelsNative(JNIEnv* env, jobject self, jobjectArray names, jobjectArray paths) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) { peer.loadModels(names, paths); });
}
jboolean isFaceTrackerReadyNative(JNIEnv* env, jobject self) {
  return jni::withPeer<Peer>(env, self, [](Peer& peer) -> jboolean {
    return peer.isFaceTrackerReady() ? JNI_TRUE : JNI_FALSE;
  });
}
void setStillImageCaptureNative(JNIEnv* env, jobject self, jboolean still) {
  jni::withPeer<Peer>(env, self,
                      [&](Peer& peer) { peer.setStillImageCapture(still != JNI_FALSE); });
}

}  // namespace

FaceTrackerDataProviderAndroid::FaceTrackerDataProviderAndroid()
    : link_(std::make_shared<services::android::PeerLink<FaceTrackerDataProviderAndroid>>(this)) {}

FaceTrackerDataProviderAndroid::~FaceTrackerDataProviderAndroid() { link_->clear(); }

void FaceTrackerDataProviderAndroid::registerNatives() {
  static const std::string initHybrid =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  javaClass()->registerNatives({
      jni::nativeMethod("initHybrid", initHybrid.c_str(),
                        reinterpret_cast<void*>(&Peer::initHybrid)),
      jni::nativeMethod("init", "(III)V", reinterpret_cast<void*>(&initNative<Peer>)),
      jni::nativeMethod("destroy", "()V", reinterpret_cast<void*>(&destroyNative<Peer>)),
      jni::nativeMethod("loadModels", "([Ljava/lang/String;[Ljava/lang/String;)V",
                        reinterpret_cast<void*>(&loadModelsNative)),
      jni::nativeMethod("releaseModels", "()V",
                        reinterpret_cast<void*>(&releaseModelsNative<Peer>)),
      jni::nativeMethod("isFaceTrackerReady", "()Z",
                        reinterpret_cast<void*>(&isFaceTrackerReadyNative)),
      jni::nativeMethod("setStillImageCapture", "(Z)V",
                        reinterpret_cast<void*>(&setStillImageCaptureNative)),
  });
}

std::shared_ptr<tracking::IFaceTracker> FaceTrackerDataProviderAndroid::getFaceTracker() {
  std::lock_guard<std::mutex> lock(trackerMutex_);
  if (!faceTracker_) faceTracker_ = std::make_shared<tracking::FaceTracker>(logger_);
  return faceTracker_;
}

std::shared_ptr<IFaceTrackingDataProvider>
FaceTrackerDataProviderAndroid::getFaceTrackerDataProvider() {
  return getPipeline();
}

}  // namespace plimo::dataprovider::android
