#include "effects-framework/renderer/Color.h"

#include <cmath>

#include "effects-framework/common/Narrowing.h"

namespace plimo::renderer {
namespace {

constexpr float kByteToUnit = 0.003921569f;
// The next float above 6, so that a hue of exactly 1 lands in sector 6 and wraps to red.
constexpr float kHueSectors = 6.0000005f;

uint32_t toByte(float component) {
  const float scaled = component * 255.0f;
  // Written so that NaN fails the first test: a NaN has no defined integer conversion.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

Color Color::fromRgb(uint32_t packed) {
  return Color(static_cast<float>((packed >> 16) & 0xff) * kByteToUnit,
               static_cast<float>((packed >> 8) & 0xff) * kByteToUnit,
               static_cast<float>(packed & 0xff) * kByteToUnit, 1.0f);
}

Color Color::fromHsv(float hue, float saturation, float value, float alpha) {
  if (saturation == 0.0f) return Color(value, value, value, alpha);
  const float x = hue * kHueSectors;
  const float whole = std::floor(x);
  // Hues come from scripts and extrapolating samplers: NaN or huge values saturate.
  const int sector = saturateToInt32(whole);
  const float f = x - whole;
  const float p = value * (1.0f - saturation);
  const float q = value * (1.0f - saturation * f);
  const float t = value * (1.0f - saturation * (1.0f - f));
  switch (sector) {
    case 1:
      return Color(q, value, p, alpha);
    case 2:
      return Color(p, value, t, alpha);
    case 3:
      return Color(p, q, value, alpha);
    case 4:
      return Color(t, p, value, alpha);
    case 5:
      return Color(value, p, q, alpha);
    default:
      return Color(value, t, p, alpha);
  }
}

uint32_t Color::toPackedRgba() const {
  return toByte(r_) | toByte(g_) << 8 | toByte(b_) << 16 | toByte(a_) << 24;
}

uint32_t Color::toPackedArgb() const {
  return toByte(b_) | toByte(g_) << 8 | toByte(r_) << 16 | toByte(a_) << 24;
}

}  // namespace plimo::renderer
