/*
 * Converts camera frames, from an NV21 array or three YUV planes, into one reused I420 buffer and
 * posts it to the current segmentation provider. Frames pass only after init has made a provider,
 * loadModels has finished and setupImageSourceFacet has given a usable size. frameMutex_ guards
 * the provider pointer, the image layout and the buffer, while modelsMutex_ keeps loading and
 * releasing apart. Where both are needed, modelsMutex_ is taken first; the opposite order could
 * deadlock.
 */
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"

#include <utility>

#include <libyuv/convert.h>
#include <omnil/SoftError.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "native/rivozorevoder/DataProviders/JavaBytes.h"
#include "native/rivozorevoder/DataProviders/ProviderNatives.h"

namespace plimo::dataprovider::android {
namespace {

namespace jni = velkor::jni;
using Peer = SegmentationDataProviderAndroid;

void loadModelsNative(JNIEnv* env, jobject self, jstring initNet, jstring predictNet) {
  jni::withPeer<Peer>(env, self, [&](Peer& peer) {
    peer.loadModels(jni::stringArgument(initNet), jni::stringArgument(predictNet));
  });
}

// The bytes a plane of `rows` rows of `pixels` samples `pixelStride` apart needs.
int64_t planeBytes(int64_t rows, int64_t pixels, int64_t rowStride, int64_t pixelStride) {
  // The last row and last sample count without their padding: 3 rows of 4 samples at row stride 10
  // and pixel stride 2 need 20 + 6 + 1 = 27 bytes.
  if (rows <= 0 || pixels <= 0) return 0;
  return (rows - 1) * rowStride + (pixels - 1) * pixelStride + 1;
}

}  // namespace

SegmentationDataProviderAndroid::SegmentationDataProviderAndroid()
    : link_(std::make_shared<services::android::PeerLink<SegmentationDataProviderAndroid>>(this)) {}

// Clears the link before the members go, so the host cannot reach a half-destroyed peer.
SegmentationDataProviderAndroid::~SegmentationDataProviderAndroid() { link_->clear(); }

void SegmentationDataProviderAndroid::registerNatives() {
  static const std::string initHybrid =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  javaClass()->registerNatives({
      jni::nativeMethod("initHybrid", initHybrid.c_str(),
                        reinterpret_cast<void*>(&Peer::initHybrid)),
      jni::nativeMethod("init", "(III)V", reinterpret_cast<void*>(&initNative<Peer>)),
      jni::nativeMethod("destroy", "()V", reinterpret_cast<void*>(&destroyNative<Peer>)),
      jni::nativeMethod("loadModels", "(Ljava/lang/String;Ljava/lang/String;)V",
                        reinterpret_cast<void*>(&loadModelsNative)),
      jni::nativeMethod("releaseModels", "()V",
                        reinterpret_cast<void*>(&releaseModelsNative<Peer>)),
  });
}

void SegmentationDataProviderAndroid::init(int32_t maxResultAge, int32_t maxWait,
                                           int32_t maxQueueAge) {
  // Built before the lock is taken, so frames do not wait for the construction.
  auto runner =
      std::make_shared<SegmentationProvider>(logger_, maxResultAge, maxWait, maxQueueAge, clock_);
  // Declared before the lock so that it is destroyed after the unlock: if this was the last
  // reference, the old provider is torn down without holding up frames. Swapping the two lines
  // would run that teardown under frameMutex_.
  std::shared_ptr<SegmentationProvider> previous;
  std::lock_guard<std::mutex> lock(frameMutex_);
  previous = std::exchange(runner_, std::move(runner));
  // Stays true after destroy(), so the writers must still test runner_ under the lock.
  initialised_ = true;
}

void SegmentationDataProviderAndroid::destroy() {
  // Outlives the lock, as in init, so the provider's teardown runs after the unlock.
  std::shared_ptr<SegmentationProvider> previous;
  std::lock_guard<std::mutex> lock(frameMutex_);
  previous = std::exchange(runner_, nullptr);
}

void SegmentationDataProviderAndroid::setupImageSourceFacet(
    const services::android::ImageSourceFacet& facet) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  description_.width = facet.width;
  description_.height = facet.height;
  description_.rowStride = facet.yRowStride;
  description_.rotation = facet.rotation;
  description_.mirrored = facet.mirror;
  strides_ = facet;
  // Rounded up, so an odd last column or row keeps its chroma sample: width 5 gives 3.
  chromaWidth_ = (facet.width + 1) / 2;
  chromaHeight_ = (facet.height + 1) / 2;
  const bool usable =
      facet.width > 0 && facet.height > 0 && facet.width <= 16384 && facet.height <= 16384;
  // One Y plane and two quarter-size chroma planes: 640x480 takes 307200 + 2 x 76800 = 460800
  // bytes. An unusable size gives 0, which makes canWriteImageLocked refuse frames until a usable
  // description arrives.
  i420Size_ = usable ? static_cast<int64_t>(facet.width) * facet.height +
                           2 * static_cast<int64_t>(chromaWidth_) * chromaHeight_
                     : 0;
  i420_.resize(static_cast<size_t>(i420Size_));
}

void SegmentationDataProviderAndroid::loadModels(const std::string& initNetPath,
                                                 const std::string& predictNetPath) {
  std::lock_guard<std::mutex> lock(modelsMutex_);
  if (modelsLoaded_) return;
  // The shared pointer keeps the provider alive through the load even if destroy() runs meanwhile,
  // and frameMutex_ is not held while the networks load.
  std::shared_ptr<SegmentationProvider> runner = getSegmentationDataProvider();
  if (!runner) return;
  runner->loadModels(initNetPath, predictNetPath);
  // Set only after the load returns, so one that throws can be tried again.
  modelsLoaded_ = true;
}

void SegmentationDataProviderAndroid::releaseModels() {
  std::lock_guard<std::mutex> lock(modelsMutex_);
  // Cleared before the provider goes, so new frames turn back at the first test in writeImage.
  modelsLoaded_ = false;
  destroy();
}

bool SegmentationDataProviderAndroid::isSegmentationReady() { return modelsLoaded_; }

std::shared_ptr<SegmentationProvider>
SegmentationDataProviderAndroid::getSegmentationDataProvider() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return runner_;
}

std::vector<uint8_t> SegmentationDataProviderAndroid::lastI420ForTesting() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return i420_;
}

void SegmentationDataProviderAndroid::setClockForTesting(
    std::shared_ptr<fx::BackgroundProcessor::IClock> clock) {
  clock_ = std::move(clock);
}

bool SegmentationDataProviderAndroid::canWriteImageLocked(int64_t size) {
  // Accepts the Y plane alone, the packed I420 size, or the Y plane with half as much again for
  // chroma. At 640x480 and row stride 704 these are 337920, 460800 and 506880 bytes. A match does
  // not prove that the conversion's reads fit, so both writers check that separately.
  const int64_t yPlane = static_cast<int64_t>(description_.height) * description_.rowStride;
  if (i420Size_ > 0 && (size == yPlane || size == i420Size_ || size == yPlane + yPlane / 2)) {
    return true;
  }
  reportSoftAssert(__FILE__,
                   "bool plimo::dataprovider::android::SegmentationDataProviderAndroid::"
                   "canWriteImage(int)",
                   __LINE__);
  return false;
}

void SegmentationDataProviderAndroid::reportDropped(const char* reason) {
  velkor::omnil::softerror::printSoftError(__FILE__, __PRETTY_FUNCTION__, __LINE__,
                                           velkor::omnil::softerror::Severity::Error, "app",
                                           "Frame dropped: %s", reason);
}

void SegmentationDataProviderAndroid::handOverLocked() {
  // The image lies packed as Y, U, V, and each plane goes out as begin, end and row stride. The
  // strides are the plane widths, not the camera's, because the conversion removed the padding.
  // The caller must hold frameMutex_ and have tested runner_.
  const size_t ySize = static_cast<size_t>(description_.width) * description_.height;
  const size_t chroma = static_cast<size_t>(chromaWidth_) * chromaHeight_;
  const uint8_t* base = i420_.data();
  runner_->postFrame(description_, base, base + ySize, description_.width, base + ySize,
                     base + ySize + chroma, chromaWidth_, base + ySize + chroma,
                     base + ySize + 2 * chroma, chromaWidth_);
}

void SegmentationDataProviderAndroid::writeImage(jbyteArray frame) {
  if (!initialised_ || !isSegmentationReady()) return;
  ByteArrayElements bytes(frame);
  std::lock_guard<std::mutex> lock(frameMutex_);
  // A null array or a provider destroyed since the first test ends the frame without a report.
  if (!runner_ || bytes.data() == nullptr) return;
  if (!canWriteImageLocked(bytes.size())) return;
  const int32_t w = description_.width;
  const int32_t h = description_.height;
  // NV21 reads w x h bytes of Y, then chroma rows of 2 x chroma width bytes, w apart.
  const int64_t needed =
      static_cast<int64_t>(w) * h + planeBytes(chromaHeight_, 2 * chromaWidth_, w, 1);
  // For 640x480 this is 307200 + 153600 = 460800 bytes, so an array holding only the Y plane
  // passes the size test above but stops here.
  if (bytes.size() < needed) return reportDropped("NV21 array shorter than the frame");
  uint8_t* y = i420_.data();
  uint8_t* u = y + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(chromaWidth_) * chromaHeight_;
  if (libyuv::NV21ToI420(bytes.data(), w, bytes.data() + static_cast<size_t>(w) * h, w, y, w, u,
                         chromaWidth_, v, chromaWidth_, w, h) != 0) {
    throw InvariantException("Conversion from NV21 to I420 failed");
  }
  handOverLocked();
}

void SegmentationDataProviderAndroid::writeImage(jobject yPlane, jobject uPlane, jobject vPlane) {
  if (!initialised_ || !isSegmentationReady()) return;
  const DirectBytes yBytes = directBytes(yPlane);
  const DirectBytes uBytes = directBytes(uPlane);
  const DirectBytes vBytes = directBytes(vPlane);
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (!runner_) return;
  if (!canWriteImageLocked(yBytes.size)) return;
  const services::android::ImageSourceFacet& s = strides_;
  const int32_t w = description_.width;
  const int32_t h = description_.height;
  if (uBytes.data == nullptr || vBytes.data == nullptr || yBytes.data == nullptr) {
    return reportDropped("chroma planes missing or not direct");
  }
  // Must come before the length test: a zero or negative stride would make planeBytes ask for too
  // little, and the conversion would then read outside the planes.
  if (s.yRowStride < w || s.uPixelStride < 1 || s.uRowStride < 1 || s.vRowStride < 1) {
    return reportDropped("plane strides cannot hold the frame");
  }
  // U and V share one pixel stride, as YUV_420_888 guarantees. Interleaved chroma of 640x480 at
  // row stride 640 and pixel stride 2 needs 239 x 640 + 319 x 2 + 1 = 153599 bytes, one less than
  // full rows, because the last sample has no neighbour to count.
  if (yBytes.size < planeBytes(h, w, s.yRowStride, 1) ||
      uBytes.size < planeBytes(chromaHeight_, chromaWidth_, s.uRowStride, s.uPixelStride) ||
      vBytes.size < planeBytes(chromaHeight_, chromaWidth_, s.vRowStride, s.uPixelStride)) {
    return reportDropped("planes shorter than the frame");
  }
  uint8_t* y = i420_.data();
  uint8_t* u = y + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(chromaWidth_) * chromaHeight_;
  if (libyuv::Android420ToI420(yBytes.data, s.yRowStride, uBytes.data, s.uRowStride, vBytes.data,
                               s.vRowStride, s.uPixelStride, y, w, u, chromaWidth_, v, chromaWidth_,
                               w, h) != 0) {
    throw InvariantException("Conversion from Android420 to I420 failed");
  }
  // Still under frameMutex_, so no other frame can overwrite the buffer during the post.
  handOverLocked();
}

}  // namespace plimo::dataprovider::android
