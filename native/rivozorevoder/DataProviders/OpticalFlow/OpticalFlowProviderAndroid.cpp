/*
 * Computes optical flow from camera frames on the calling thread. The image description must be
 * set before frames arrive, as each frame's size is checked against it. Both updateFrame overloads
 * end in processLocked, which drops what cannot be read or is too narrow and gives the rest to the
 * provider. One mutex covers the description, the copy buffer and the processing, so a new
 * description waits for the frame under way.
 */
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"

#include <cstring>
#include <string>

#include <omnil/SoftError.h>

#include "native/rivozorevoder/DataProviders/JavaBytes.h"

namespace plimo::dataprovider::android {
namespace {

namespace jni = velkor::jni;
using Peer = OpticalFlowProviderAndroid;

void destroyNative(JNIEnv* env, jobject self) {
  jni::withPeer<Peer>(env, self, [](Peer&) {});
}

}  // namespace

OpticalFlowProviderAndroid::OpticalFlowProviderAndroid()
    : provider_(std::make_shared<OpticalFlowDataProvider>(logger_, 32)),
      link_(std::make_shared<services::android::PeerLink<OpticalFlowProviderAndroid>>(this)) {}

// Cleared in the destructor's body, while the members that a caller on the link may still be using
// exist.
OpticalFlowProviderAndroid::~OpticalFlowProviderAndroid() { link_->clear(); }

void OpticalFlowProviderAndroid::registerNatives() {
  static const std::string initHybrid =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  javaClass()->registerNatives({
      jni::nativeMethod("initHybrid", initHybrid.c_str(),
                        reinterpret_cast<void*>(&Peer::initHybrid)),
      jni::nativeMethod("destroy", "()V", reinterpret_cast<void*>(&destroyNative)),
  });
}

void OpticalFlowProviderAndroid::setupImageSource(int32_t width, int32_t height, int32_t yRowStride,
                                                  int32_t rotation, bool mirror) {
  std::lock_guard<std::mutex> lock(mutex_);
  description_.width = width;
  description_.height = height;
  description_.rowStride = yRowStride;
  description_.rotation = rotation;
  description_.mirrored = mirror;
}

void OpticalFlowProviderAndroid::processLocked(const uint8_t* data, int64_t size) {
  const fx::FrameDescription& d = description_;
  // The last row needs no padding after it: 640x480 at row stride 704 needs 479 x 704 + 640 =
  // 337856 bytes. The 64-bit cast keeps the product from overflowing, and the tests before it rule
  // out zero or negative dimensions.
  const bool readable = data != nullptr && d.width > 0 && d.height > 0 && d.rowStride >= d.width &&
                        size >= (static_cast<int64_t>(d.height) - 1) * d.rowStride + d.width;
  if (!readable) {
    velkor::omnil::softerror::printSoftError(
        __FILE__, __PRETTY_FUNCTION__, __LINE__, velkor::omnil::softerror::Severity::Error, "app",
        "Frame dropped: %lld bytes for %dx%d at row stride %d", static_cast<long long>(size),
        d.width, d.height, d.rowStride);
    return;
  }
  // The flow input would be empty and the resize would throw.
  if (!provider_->fitsFlowInput(d)) {
    velkor::omnil::softerror::printSoftError(
        __FILE__, __PRETTY_FUNCTION__, __LINE__, velkor::omnil::softerror::Severity::Error, "app",
        "Frame dropped: %dx%d is too narrow for the optical flow", d.width, d.height);
    return;
  }
  provider_->processFrame(d, data);
}

void OpticalFlowProviderAndroid::updateFrame(jbyteArray frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null data fails the readable test, so a missing array is reported like any other dropped
  // frame.
  if (frame == nullptr) return processLocked(nullptr, -1);
  JNIEnv* env = jni::Environment::current();
  const jsize length = env->GetArrayLength(frame);
  // The buffer is a member, so frames of the same size reuse its memory; the lock must be held
  // from here until the frame is processed.
  copy_.resize(static_cast<size_t>(length));
  env->GetByteArrayRegion(frame, 0, length, reinterpret_cast<jbyte*>(copy_.data()));
  jni::throwPendingJniExceptionAsCppException();
  processLocked(copy_.data(), static_cast<int64_t>(copy_.size()));
}

void OpticalFlowProviderAndroid::updateFrame(jobject yPlane) {
  const DirectBytes bytes = directBytes(yPlane);
  std::lock_guard<std::mutex> lock(mutex_);
  processLocked(bytes.data, bytes.size);
}

}  // namespace plimo::dataprovider::android
