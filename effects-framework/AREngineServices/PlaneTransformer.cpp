/*
 * Wraps libyuv around three sets of reusable buffers, for scaled, rotated and mirrored planes. The
 * output of scaleI420() can be fed straight into rotateMirrorPlanes(), because the two write
 * different buffers. scaleMask() reuses the first scale buffer and so overwrites the Y plane of an
 * earlier scaleI420(). Rotated results are handed out from the mirror buffers, whichever path
 * filled them.
 */
#include "effects-framework/AREngineServices/PlaneTransformer.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include "effects-framework/common/InvariantException.h"

namespace plimo::image {

namespace {

// The size is that of the picture after the rotation, and its width also serves as the destination
// stride.
struct Mode {
  libyuv::RotationMode mode;
  int32_t width;
  int32_t height;
};

// Turning a left-right mirrored picture by 270 degrees gives the mirror image of the plain picture
// turned by 90, so exchanging the two angles saves a mirrored source the mirror pass. 0 and 180
// are their own opposites and need no exchange. A value other than 90, 180 or 270 means no
// rotation.
Mode modeFor(int32_t width, int32_t height, bool mirrored, int32_t rotation) {
  switch (rotation) {
    case 90:
      return {mirrored ? libyuv::kRotate270 : libyuv::kRotate90, height, width};
    case 180:
      return {libyuv::kRotate180, width, height};
    case 270:
      return {mirrored ? libyuv::kRotate90 : libyuv::kRotate270, height, width};
    default:
      return {libyuv::kRotate0, width, height};
  }
}

size_t area(int32_t width, int32_t height) {
  // Without this test a negative side would turn into a huge size_t.
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

}  // namespace

PlaneTransformer::PlaneTransformer() = default;
PlaneTransformer::~PlaneTransformer() = default;

std::pair<int32_t, int32_t> PlaneTransformer::rotatedSize(int32_t width, int32_t height, bool,
                                                          int32_t rotation) {
  // Mirroring does not change the size. The swap must match the one in modeFor(), since callers
  // use this to predict the size of a rotated result.
  if (rotation == 90 || rotation == 270) return {height, width};
  return {width, height};
}

PlaneTransformer::Planes PlaneTransformer::scaleI420(Plane y, Plane u, Plane v, int32_t width,
                                                     int32_t height, int32_t dstWidth,
                                                     int32_t dstHeight) {
  // Rounding up keeps the chroma sample of an odd last column or row: a 5 x 3 picture has 3 x 2
  // samples.
  const int32_t chromaWidth = (width + 1) / 2;
  const int32_t chromaHeight = (height + 1) / 2;
  for (auto& buffer : scale_) buffer.resize(area(dstWidth, dstHeight));
  if (area(width, height) == 0 || scale_[0].empty() || !y.data || !u.data || !v.data) {
    return {dstWidth, dstHeight, dstWidth, scale_[0].data(), scale_[1].data(), scale_[2].data()};
  }
  libyuv::ScalePlane(y.data, y.stride, width, height, scale_[0].data(), dstWidth, dstWidth,
                     dstHeight, libyuv::kFilterBilinear);
  libyuv::ScalePlane(u.data, u.stride, chromaWidth, chromaHeight, scale_[1].data(), dstWidth,
                     dstWidth, dstHeight, libyuv::kFilterBilinear);
  libyuv::ScalePlane(v.data, v.stride, chromaWidth, chromaHeight, scale_[2].data(), dstWidth,
                     dstWidth, dstHeight, libyuv::kFilterBilinear);
  return {dstWidth, dstHeight, dstWidth, scale_[0].data(), scale_[1].data(), scale_[2].data()};
}

PlaneTransformer::Planes PlaneTransformer::rotateMirrorPlanes(Plane y, Plane u, Plane v,
                                                              int32_t width, int32_t height,
                                                              bool mirrored, int32_t rotation) {
  const Mode m = modeFor(width, height, mirrored, rotation);
  const Plane sources[3] = {y, u, v};
  for (int i = 0; i < 3; ++i) {
    // All three planes are read at the full width x height, as scaleI420() delivers them, not with
    // half-size chroma. Rotation swaps the sides but keeps the byte count, so the source's area
    // fits the destination.
    rotation_[i].resize(area(width, height));
    libyuv::RotatePlane(sources[i].data, sources[i].stride, rotation_[i].data(), m.width, width,
                        height, m.mode);
  }
  if (mirrored) {
    // The rotation already gave the mirrored picture. Swapping moves it into the mirror buffers
    // without a copy, and the old storage is resized and reused by the next call.
    for (int i = 0; i < 3; ++i) rotation_[i].swap(mirror_[i]);
  } else {
    static const char* const kFailures[3] = {"mirror y channel failed", "mirror u channel failed",
                                             "mirror v channel failed"};
    for (int i = 0; i < 3; ++i) {
      mirror_[i].resize(area(width, height));
      if (libyuv::I400Mirror(rotation_[i].data(), m.width, mirror_[i].data(), m.width, m.width,
                             m.height) != 0) {
        throw InvariantException(kFailures[i]);
      }
    }
  }
  return {m.width, m.height, m.width, mirror_[0].data(), mirror_[1].data(), mirror_[2].data()};
}

PlaneTransformer::Result PlaneTransformer::rotateMirrorPlane(Plane plane, int32_t width,
                                                             int32_t height, bool mirrored,
                                                             int32_t rotation) {
  const Mode m = modeFor(width, height, mirrored, rotation);
  rotation_[0].resize(area(width, height));
  if (libyuv::RotatePlane(plane.data, plane.stride, rotation_[0].data(), m.width, width, height,
                          m.mode) != 0) {
    throw InvariantException("Image rotation failed");
  }
  if (mirrored) {
    rotation_[0].swap(mirror_[0]);
  } else {
    mirror_[0].resize(area(width, height));
    libyuv::I400Mirror(rotation_[0].data(), m.width, mirror_[0].data(), m.width, m.width, m.height);
  }
  return {mirror_[0].data(), m.width, m.height};
}

const uint8_t* PlaneTransformer::scaleMask(Plane mask, int32_t width, int32_t height,
                                           int32_t dstWidth, int32_t dstHeight) {
  // For an empty destination the buffer has no bytes, so the returned pointer must not be read;
  // scaledMaskSize() is then 0.
  scale_[0].resize(area(dstWidth, dstHeight));
  if (area(width, height) == 0 || scale_[0].empty() || mask.data == nullptr)
    return scale_[0].data();
  libyuv::ScalePlane(mask.data, mask.stride, width, height, scale_[0].data(), dstWidth, dstWidth,
                     dstHeight, libyuv::kFilterBox);
  return scale_[0].data();
}

}  // namespace plimo::image
