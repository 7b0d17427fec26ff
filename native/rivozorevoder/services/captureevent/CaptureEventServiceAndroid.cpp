#include "native/rivozorevoder/services/captureevent/CaptureEventServiceAndroid.h"

#include <algorithm>

#include <jni.h>

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;
using Peer = CaptureEventServiceAndroid;

uint32_t notNegative(int32_t value) { return static_cast<uint32_t>(std::max<int32_t>(value, 0)); }

jobject makePeerNative(JNIEnv* env, jobject) {
  return jni::runNative(
      env, []() -> jobject { return jni::createHybridData(std::make_unique<Peer>()).release(); });
}

void setCaptureDeviceSizeNative(JNIEnv* env, jobject self, jint width, jint height) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) { peer.setCaptureDeviceSize(width, height); });
}
void setCaptureDevicePositionNative(JNIEnv* env, jobject self, jint position) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) { peer.setCaptureDevicePosition(position); });
}
void setPreviewViewInfoNative(JNIEnv* env, jobject self, jint width, jint height, jfloat scale) {
  jni::withPeer<Peer>(env, self,
                      [&](Peer& peer) { peer.setPreviewViewInfo(width, height, scale); });
}
void setEffectSafeAreaInsetsNative(JNIEnv* env, jobject self, jint a, jint b, jint c, jint d) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) { peer.setEffectSafeAreaInsets(a, b, c, d); });
}
void setRotationNative(JNIEnv* env, jobject self, jint rotation) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) { peer.setRotation(rotation); });
}
void startRecordingNative(JNIEnv* env, jobject self) {
  jni::withPeer<Peer>(env, self, [](Peer& peer) { peer.getService()->startRecording(); });
}
void stopRecordingNative(JNIEnv* env, jobject self) {
  jni::withPeer<Peer>(env, self, [](Peer& peer) { peer.getService()->stopRecording(); });
}
void capturePhotoNative(JNIEnv* env, jobject self) {
  jni::withPeer<Peer>(env, self, [](Peer& peer) { peer.getService()->capturePhoto(); });
}

}  // namespace

CaptureEventServiceAndroid::CaptureEventServiceAndroid()
    : service_(std::make_shared<CaptureEventDispatcher>()) {}

void CaptureEventServiceAndroid::registerNatives() {
  auto native = [](const char* name, const char* descriptor, auto* function) {
    return jni::nativeMethod(name, descriptor, reinterpret_cast<void*>(function));
  };
  javaClass()->registerNatives({
      native("initHybrid", "()Lcom/velkor/jni/HybridData;", &makePeerNative),
      native("setCaptureDeviceSizeNative", "(II)V", &setCaptureDeviceSizeNative),
      native("setCaptureDevicePositionNative", "(I)V", &setCaptureDevicePositionNative),
      native("setPreviewViewInfoNative", "(IIF)V", &setPreviewViewInfoNative),
      native("setEffectSafeAreaInsetsNative", "(IIII)V", &setEffectSafeAreaInsetsNative),
      native("setRotationNative", "(I)V", &setRotationNative),
      native("startRecordingNative", "()V", &startRecordingNative),
      native("stopRecordingNative", "()V", &stopRecordingNative),
      native("capturePhotoNative", "()V", &capturePhotoNative),
  });
}

template <class Change>
void CaptureEventServiceAndroid::change(Change&& apply) {
  std::lock_guard<std::mutex> lock(mutex_);
  CaptureInfo info = service_->getCaptureInfoSource()->getCaptureInfo();
  apply(info);
  service_->postUpdate(info);
}

void CaptureEventServiceAndroid::setCaptureDeviceSize(int32_t width, int32_t height) {
  change([&](CaptureInfo& info) {
    info.captureDeviceWidth = width;
    info.captureDeviceHeight = height;
  });
}

void CaptureEventServiceAndroid::setCaptureDevicePosition(int32_t position) {
  change([&](CaptureInfo& info) {
    info.captureDevicePosition = position == 1   ? CameraPosition::FRONT
                                 : position == 2 ? CameraPosition::BACK
                                                 : CameraPosition::UNSPECIFIED;
  });
}

void CaptureEventServiceAndroid::setPreviewViewInfo(int32_t width, int32_t height, float scale) {
  change([&](CaptureInfo& info) {
    info.previewViewWidth = notNegative(width);
    info.previewViewHeight = notNegative(height);
    info.previewViewScale = scale;
  });
}

void CaptureEventServiceAndroid::setEffectSafeAreaInsets(int32_t first, int32_t second,
                                                         int32_t third, int32_t fourth) {
  change([&](CaptureInfo& info) {
    info.safeAreaInsets = {notNegative(first), notNegative(second), notNegative(third),
                           notNegative(fourth)};
  });
}

void CaptureEventServiceAndroid::setRotation(int32_t rotation) {
  change([&](CaptureInfo& info) { info.rotation = rotation; });
}

}  // namespace plimo::services::android
