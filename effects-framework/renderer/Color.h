// The engine's RGBA colour: four floats, nominally 0 to 1, with the HSV and packed-integer
// conversions used by clear colours, materials, animated colours and scripts. No GL here.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {

class FXENGINE_EXPORT Color {
 public:
  // Nothing clamps the components.
  Color(float r, float g, float b, float a) : r_(r), g_(g), b_(b), a_(a) {}

  // From 0xXXRRGGBB (the top byte is ignored); alpha 1.
  static Color fromRgb(uint32_t packed);
  // Hue from 0 to 1 for a full turn; 0 and 1 give the same colour.
  static Color fromHsv(float hue, float saturation, float value, float alpha);

  float r() const { return r_; }
  float g() const { return g_; }
  float b() const { return b_; }
  float a() const { return a_; }

  // Each component times 255, clamped to 0..255 and truncated; NaN packs as 0.
  // Red in the lowest byte, then green, blue, alpha.
  uint32_t toPackedRgba() const;
  // Blue in the lowest byte, then green, red, alpha.
  uint32_t toPackedArgb() const;

 private:
  float r_;
  float g_;
  float b_;
  float a_;
};

}  // namespace plimo::renderer
