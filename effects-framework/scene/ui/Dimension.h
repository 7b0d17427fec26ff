// The layout's length: a value in points (unit 0) or percent (unit 1) of a reference length.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo::scene {

struct FXENGINE_EXPORT Dimension {
  static constexpr int32_t kPoints = 0;
  static constexpr int32_t kPercent = 1;

  Dimension() = default;
  // Points.
  Dimension(float points) : value(points) {}  // NOLINT: a number is a length in points
  static Dimension percent(float value) {
    Dimension d(value);
    d.unit = kPercent;
    return d;
  }

  // Points give their value, percent value × 0.01 × reference; any other unit throws
  // std::runtime_error "unhandled value".
  float resolve(float reference) const;

  float value = 0;
  // Read as an integer: units other than 0 and 1 are refused where the length is resolved.
  int32_t unit = kPoints;
};

}  // namespace plimo::scene
