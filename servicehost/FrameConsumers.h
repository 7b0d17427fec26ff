// The frame consumers that the host's frame natives reach: what the face-tracker, optical-flow
// and segmentation peers and a world tracker take of each camera image. Java arrays and
// buffers are passed on as they came (non-owning, unchecked); each consumer checks what it
// reads. Consumers guard their own state.
#pragma once

#include <cstdint>

#include <jni.h>

#include "servicehost/ArInterfacesExport.h"

namespace plimo::services::android {

class ARINTERFACES_EXPORT FaceTrackerFrameConsumer {
 public:
  virtual ~FaceTrackerFrameConsumer();
  virtual void setupImageSourceFacet(int32_t width, int32_t height, int32_t yRowStride,
                                     int32_t rotation, bool mirror) = 0;
  // The whole image as one Java byte array.
  virtual void writeImage(jbyteArray frame) = 0;
  // The Y plane as a direct java.nio.ByteBuffer.
  virtual void writeImage(jobject yPlane) = 0;
};

class ARINTERFACES_EXPORT OpticalFlowFrameConsumer {
 public:
  virtual ~OpticalFlowFrameConsumer();
  virtual void setupImageSource(int32_t width, int32_t height, int32_t yRowStride, int32_t rotation,
                                bool mirror) = 0;
  virtual void updateFrame(jbyteArray frame) = 0;
  virtual void updateFrame(jobject yPlane) = 0;
};

// The ten values of the Java image-source description, in Java order.
struct ImageSourceFacet {
  int32_t width;
  int32_t height;
  int32_t yRowStride;
  int32_t yPixelStride;
  int32_t uRowStride;
  int32_t uPixelStride;
  int32_t vRowStride;
  int32_t vPixelStride;
  int32_t rotation;
  bool mirror;
};

class ARINTERFACES_EXPORT SegmentationFrameConsumer {
 public:
  virtual ~SegmentationFrameConsumer();
  virtual void setupImageSourceFacet(const ImageSourceFacet& facet) = 0;
  // An NV21 image in one array.
  virtual void writeImage(jbyteArray frame) = 0;
  // The three planes as direct buffers.
  virtual void writeImage(jobject yPlane, jobject uPlane, jobject vPlane) = 0;
};

// The world-tracker peer a host may hand out. No implementation exists here; the contract is
// what the frame natives call.
class ARINTERFACES_EXPORT WorldTrackerProviderAndroid {
 public:
  virtual ~WorldTrackerProviderAndroid();
  virtual void setupImageSource(int32_t width, int32_t height, int32_t yRowStride, int32_t rotation,
                                bool mirror) = 0;
  virtual void updateFrame(jbyteArray frame, int64_t timestamp) = 0;
  virtual void updateFrame(jobject yPlane, int64_t timestamp) = 0;
  // Capture device height, then width, from the current capture record.
  virtual void setCaptureSize(int32_t height, int32_t width) = 0;
};

}  // namespace plimo::services::android
