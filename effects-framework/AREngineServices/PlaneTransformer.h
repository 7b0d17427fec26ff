// Scales, rotates and mirrors 8-bit planes for the segmentation network and optical flow, and
// scales masks back to the camera's size. The pixel work is libyuv's; this class owns the
// destination buffers and reuses them. Every result points into one of its buffers and stays
// valid until the next call that writes the same buffer. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::image {

struct Plane {
  const uint8_t* data = nullptr;
  int32_t stride = 0;
};

class FXBRIDGE_EXPORT PlaneTransformer {
 public:
  struct Planes {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
  };
  struct Result {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
  };

  PlaneTransformer();
  virtual ~PlaneTransformer();

  // Swapped for 90 and 270 degrees.
  static std::pair<int32_t, int32_t> rotatedSize(int32_t width, int32_t height, bool mirrored,
                                                 int32_t rotation);
  // Y from width x height, U and V from their half size (rounded up), each bilinearly scaled to
  // the full destination size.
  Planes scaleI420(Plane y, Plane u, Plane v, int32_t width, int32_t height, int32_t dstWidth,
                   int32_t dstHeight);
  // Rotated clockwise and, unless `mirrored`, mirrored left-right (a mirrored source is rotated
  // the other way instead): the upright picture, mirrored, either way. Throws
  // InvariantException "mirror y/u/v channel failed".
  Planes rotateMirrorPlanes(Plane y, Plane u, Plane v, int32_t width, int32_t height, bool mirrored,
                            int32_t rotation);
  // One plane; throws InvariantException "Image rotation failed".
  Result rotateMirrorPlane(Plane plane, int32_t width, int32_t height, bool mirrored,
                           int32_t rotation);
  // Box-filtered into the first scale buffer (stride = dstWidth).
  const uint8_t* scaleMask(Plane mask, int32_t width, int32_t height, int32_t dstWidth,
                           int32_t dstHeight);
  // Bytes of the buffer the last scaleMask wrote.
  size_t scaledMaskSize() const { return scale_[0].size(); }

 private:
  std::vector<uint8_t> rotation_[3];
  std::vector<uint8_t> scale_[3];
  std::vector<uint8_t> mirror_[3];
};

}  // namespace plimo::image
