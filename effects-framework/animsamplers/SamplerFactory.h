// Samplers of effect animations: functions from a progress t in [0, 1] to a value, made by
// SamplerFactory as a constant, a linear ramp, a flip-book frame counter, thirty easing curves,
// a cubic Bézier and colour samplers. Progress outside [0, 1] is reported and extrapolated.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/Color.h"

namespace plimo::animsamplers {

// Immutable once made; any thread may call it.
using Sampler = std::function<double(double)>;
using ColorSampler = std::function<renderer::Color(double)>;

// Every value sampler maps t = 0 to `from` and t = 1 to `to`.
class FXENGINE_EXPORT SamplerFactory {
 public:
  Sampler constant(double value) const;
  Sampler linear(double from, double to) const;
  // (startFrame + floor(t * frameCount)) mod frameCount, the index limited to the frames.
  // Throws std::runtime_error when frameCount is 0.
  Sampler frame(uint32_t frameCount, uint32_t startFrame) const;

  Sampler easeInSine(double from, double to) const;
  Sampler easeOutSine(double from, double to) const;
  Sampler easeInOutSine(double from, double to) const;
  Sampler easeInQuad(double from, double to) const;
  Sampler easeOutQuad(double from, double to) const;
  Sampler easeInOutQuad(double from, double to) const;
  Sampler easeInCubic(double from, double to) const;
  Sampler easeOutCubic(double from, double to) const;
  Sampler easeInOutCubic(double from, double to) const;
  Sampler easeInQuart(double from, double to) const;
  Sampler easeOutQuart(double from, double to) const;
  Sampler easeInOutQuart(double from, double to) const;
  Sampler easeInQuint(double from, double to) const;
  Sampler easeOutQuint(double from, double to) const;
  Sampler easeInOutQuint(double from, double to) const;
  Sampler easeInExpo(double from, double to) const;
  Sampler easeOutExpo(double from, double to) const;
  Sampler easeInOutExpo(double from, double to) const;
  Sampler easeInCirc(double from, double to) const;
  Sampler easeOutCirc(double from, double to) const;
  Sampler easeInOutCirc(double from, double to) const;
  Sampler easeInBack(double from, double to) const;
  Sampler easeOutBack(double from, double to) const;
  Sampler easeInOutBack(double from, double to) const;
  Sampler easeInElastic(double from, double to) const;
  Sampler easeOutElastic(double from, double to) const;
  Sampler easeInOutElastic(double from, double to) const;
  Sampler easeInBounce(double from, double to) const;
  Sampler easeOutBounce(double from, double to) const;
  Sampler easeInOutBounce(double from, double to) const;

  // The one-dimensional cubic Bézier over four control values.
  Sampler bezier(double p0, double p1, double p2, double p3) const;

  // Four component samplers (r, g, b, a / h, s, v, a), called in that order; hue 0 to 1.
  // Throw std::runtime_error unless exactly four are given.
  ColorSampler rgba(std::vector<Sampler> components) const;
  ColorSampler hsva(std::vector<Sampler> components) const;
};

}  // namespace plimo::animsamplers
