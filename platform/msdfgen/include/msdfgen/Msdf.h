// Multi-channel signed distance fields: edge colouring, which gives the edges meeting at a
// corner different channels, and the field generator, which writes per channel the distance to
// the nearest edge of that channel (0.5 on the outline, above it inside).
#pragma once

#include <algorithm>

#include "msdfgen/Bitmap.h"
#include "msdfgen/MsdfgenExport.h"
#include "msdfgen/Shape.h"
#include "msdfgen/Vector2.h"

namespace msdfgen {

// Corners are where the direction turns by more than `angleThreshold` (radians, as its sine) or
// turns back; between corners an edge run keeps one colour. `seed` picks the colour sequence.
MSDFGEN_EXPORT void edgeColoringSimple(Shape& shape, double angleThreshold,
                                       unsigned long long seed = 0);

// Pixel (x, y) samples the outline point ((x + 0.5, y + 0.5) / scale − translate); a distance of
// `range` outline units maps to 1. Neighbouring pixels whose channels disagree by more than
// `edgeThreshold` pixels' worth are flattened to their median, which removes artefacts where
// edges of one colour meet.
MSDFGEN_EXPORT void generateMSDF(Bitmap<FloatRGB>& output, const Shape& shape, double range,
                                 const Vector2& scale, const Vector2& translate,
                                 double edgeThreshold = 1.001);

// The median of three channels: what a distance-field shader reads back.
inline float median(float a, float b, float c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace msdfgen
