// The frame and image-source natives of the Java EffectServiceHost: each asks the host afresh
// for its consumers, which come as handles that keep them alive, so services created or
// destroyed between frames take effect at the next call and none is freed while a frame
// reaches it (the host itself is kept by the native call).
#include <string>

#include "servicehost/EffectServiceHostAndroid.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

// The parameters must line up with setupDescriptor in registerNatives, nine ints and then a
// boolean. The function pointer is cast to void* there, so the compiler cannot notice a mismatch
// between the two.
void setupImageSourceFacetNative(JNIEnv* env, jobject self, jint width, jint height,
                                 jint yRowStride, jint yPixelStride, jint uRowStride,
                                 jint uPixelStride, jint vRowStride, jint vPixelStride,
                                 jint rotation, jboolean mirror) {
  jni::withPeer<EffectServiceHostAndroid>(env, self, [&](EffectServiceHostAndroid& host) {
    // The braces fill ImageSourceFacet by position. Nine of the values are plain integers, so two
    // swapped arguments would still compile. Any nonzero jboolean counts as mirrored.
    host.setupImageSourceFacet({width, height, yRowStride, yPixelStride, uRowStride, uPixelStride,
                                vRowStride, vPixelStride, rotation, mirror != JNI_FALSE});
  });
}

void updateFrameArrayNative(JNIEnv* env, jobject self, jbyteArray frame, jlong timestamp) {
  jni::withPeer<EffectServiceHostAndroid>(
      env, self, [&](EffectServiceHostAndroid& host) { host.updateFrame(frame, timestamp); });
}

// The planes arrive as JNI local references, valid only until this native returns. A consumer that
// wants a plane for longer needs its own global reference.
void updateFrameBuffersNative(JNIEnv* env, jobject self, jobject y, jobject u, jobject v,
                              jlong timestamp) {
  jni::withPeer<EffectServiceHostAndroid>(
      env, self, [&](EffectServiceHostAndroid& host) { host.updateFrame(y, u, v, timestamp); });
}

}  // namespace

void EffectServiceHostAndroid::registerNatives() {
  constexpr const char* kBuffer = "Ljava/nio/ByteBuffer;";
  // Static strings are built on the first call and outlive the method table below, which holds
  // only their c_str() pointers. In JNI form this one reads (IIIIIIIIIZ)V.
  static const std::string setupDescriptor =
      jni::methodDescriptor({"I", "I", "I", "I", "I", "I", "I", "I", "I", "Z"}, "V");
  static const std::string arrayDescriptor = jni::methodDescriptor({"[B", "J"}, "V");
  static const std::string buffersDescriptor =
      jni::methodDescriptor({kBuffer, kBuffer, kBuffer, "J"}, "V");
  // Two entries share the name nativeUpdateFrame, and Java tells them apart by descriptor alone.
  // Each descriptor must therefore stay paired with its own function. The const_casts are there
  // because JNINativeMethod has non-const char* fields.
  jni::cachedJavaClass<EffectServiceHostAndroid>()->registerNatives(
      {{const_cast<char*>("setupImageSourceFacet"), const_cast<char*>(setupDescriptor.c_str()),
        reinterpret_cast<void*>(&setupImageSourceFacetNative)},
       {const_cast<char*>("nativeUpdateFrame"), const_cast<char*>(arrayDescriptor.c_str()),
        reinterpret_cast<void*>(&updateFrameArrayNative)},
       {const_cast<char*>("nativeUpdateFrame"), const_cast<char*>(buffersDescriptor.c_str()),
        reinterpret_cast<void*>(&updateFrameBuffersNative)}});
}

// Nothing is stored here, so a consumer created after this call gets no facet from it until Java
// calls again. Segmentation takes the whole facet because it also reads the chroma planes; the
// others get the Y-plane values only.
void EffectServiceHostAndroid::setupImageSourceFacet(const ImageSourceFacet& facet) {
  if (auto faceTracker = getFaceTrackingProviderAndroid()) {
    faceTracker->setupImageSourceFacet(facet.width, facet.height, facet.yRowStride, facet.rotation,
                                       facet.mirror);
  }
  if (auto opticalFlow = getOpticalFlowDataProviderAndroid()) {
    opticalFlow->setupImageSource(facet.width, facet.height, facet.yRowStride, facet.rotation,
                                  facet.mirror);
  }
  if (auto segmentation = getSegmentationDataProviderAndroid()) {
    segmentation->setupImageSourceFacet(facet);
  }
  if (auto worldTracker = getWorldTrackerProviderAndroid()) {
    worldTracker->setupImageSource(facet.width, facet.height, facet.yRowStride, facet.rotation,
                                   facet.mirror);
  }
}

void EffectServiceHostAndroid::updateFrame(jbyteArray frame, int64_t timestamp) {
  if (auto faceTracker = getFaceTrackingProviderAndroid()) faceTracker->writeImage(frame);
  if (auto opticalFlow = getOpticalFlowDataProviderAndroid()) opticalFlow->updateFrame(frame);
  if (auto segmentation = getSegmentationDataProviderAndroid()) segmentation->writeImage(frame);
  // The handle is named, not scoped to an if, so that the frame and the capture size reach the
  // same tracker even when the host replaces it in between.
  const std::shared_ptr<WorldTrackerProviderAndroid> worldTracker =
      getWorldTrackerProviderAndroid();
  if (worldTracker) worldTracker->updateFrame(frame, timestamp);
  feedWorldTracker(worldTracker.get());
}

void EffectServiceHostAndroid::updateFrame(jobject yPlane, jobject uPlane, jobject vPlane,
                                           int64_t timestamp) {
  if (auto faceTracker = getFaceTrackingProviderAndroid()) faceTracker->writeImage(yPlane);
  if (auto opticalFlow = getOpticalFlowDataProviderAndroid()) opticalFlow->updateFrame(yPlane);
  if (auto segmentation = getSegmentationDataProviderAndroid()) {
    // Segmentation is the one consumer here that needs colour, so it gets all three planes. The
    // timestamp goes to the world tracker alone.
    segmentation->writeImage(yPlane, uPlane, vPlane);
  }
  const std::shared_ptr<WorldTrackerProviderAndroid> worldTracker =
      getWorldTrackerProviderAndroid();
  if (worldTracker) worldTracker->updateFrame(yPlane, timestamp);
  feedWorldTracker(worldTracker.get());
}

// Borrows the tracker from the caller, whose handle must outlive the call. It runs after each
// frame, so the size follows the current capture record; without a source, no size is sent for
// that frame.
void EffectServiceHostAndroid::feedWorldTracker(WorldTrackerProviderAndroid* worldTracker) {
  if (worldTracker == nullptr) return;
  std::shared_ptr<CaptureInfoSource> source = getCaptureInfoSource();
  if (!source) return;
  CaptureInfo info = source->getCaptureInfo();
  // Height goes first. A record with width 1920 and height 1080 gives setCaptureSize(1080, 1920),
  // and swapped arguments would compile unnoticed.
  worldTracker->setCaptureSize(info.captureDeviceHeight, info.captureDeviceWidth);
}

}  // namespace plimo::services::android
