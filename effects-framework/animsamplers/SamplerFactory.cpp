/*
 * Builds samplers: callables that turn a progress t, meant to run from 0 to 1, into a value or a
 * colour. The easing methods compute what does not depend on t up front and capture it by value,
 * so a sampler does not refer back to the factory. Ease-in curves start slowly, ease-out curves
 * mirror them, and in-out curves other than the sine join two half-size pieces at t = 0.5, where
 * both give the midpoint. Progress outside the range is reported and still evaluated; NaN is not
 * reported, as both comparisons are false for it.
 */
#include "effects-framework/animsamplers/SamplerFactory.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "effects-framework/animsamplers/Curves.h"
#include "effects-framework/common/Narrowing.h"
#include "effects-framework/common/SoftAssert.h"

// Reports a progress below 0 or above 1 from the sampler that received it; the formula then runs
// on the unchanged value.
#define PLIMO_CHECK_PROGRESS(t) PLIMO_SOFT_ASSERT(!((t) < 0.0 || (t) > 1.0))

namespace plimo::animsamplers {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
// The half turn at the end matters: at t = 1 the sine of 6.5π is 1 and the cosine is 0, which lets
// the elastic curves land on their end values.
constexpr double kElasticTurns = 20.420352248333657;       // 6.5π
constexpr double kElasticTurnsInOut = 40.840704496667314;  // 13π
// The exponential curves use these factors to cancel the offset of 2^0 = 1, so that they meet both
// end values and do not just come close.
constexpr double kInverse1023 = 0.0009775171065493646;     // 1 / (2^10 − 1)
constexpr double kRatio1024To1023 = 1.0009775171065494;    // 2^10 / (2^10 − 1)
constexpr double kInverse2046 = 0.0004887585532746823;     // 1 / (2 (2^10 − 1))
constexpr double kRatio1048576To2046 = 512.5004887585533;  // 2^20 / (2 (2^10 − 1))
constexpr double kInverse1024 = 0.0009765625;
constexpr double kInverse2048 = 0.00048828125;
constexpr double kInverse1048576 = 9.5367431640625e-7;
constexpr double kBreak1 = 0.36363636363636365;  // 4/11
constexpr double kBreak2 = 0.7272727272727273;   // 8/11
constexpr double kBreak3 = 0.9;

constexpr size_t kColorComponents = 4;

void requireFourComponents(const std::vector<Sampler>& components) {
  if (components.size() != kColorComponents) {
    throw std::runtime_error("Need exactly 4 color components");
  }
}

}  // namespace

// The first piece rises from 0 to 1, and the later ones dip between their breakpoints, to 0.7 at x
// = 6/11, about 0.91 near 0.814, and 0.973 at 0.95. The coefficients belong together: changing one
// makes the curve jump at a breakpoint.
double bounceCurve(double x) {
  PLIMO_CHECK_PROGRESS(x);
  if (x < kBreak1) return 7.5625 * x * x;
  if (x < kBreak2) return 9.075 * x * x - 9.9 * x + 3.4;
  if (x < kBreak3) return 12.066481994459833 * x * x - 19.63545706371191 * x + 8.898060941828255;
  return 10.8 * x * x - 20.52 * x + 10.72;
}

// The weights sum to 1, giving p0 at t = 0 and p3 at t = 1. At t = 0.5 they are 1/8, 3/8, 3/8 and
// 1/8, so the points 0, 0, 1, 1 give 0.5.
double CubicBezier::operator()(double t) const {
  PLIMO_CHECK_PROGRESS(t);
  const double s = 1.0 - t;
  return p0 * s * s * s + 3.0 * p1 * s * s * t + 3.0 * p2 * s * t * t + p3 * t * t * t;
}

Sampler SamplerFactory::constant(double value) const {
  return [value](double t) {
    // The value does not depend on t, but a bad progress is reported here as in the other
    // samplers.
    PLIMO_CHECK_PROGRESS(t);
    return value;
  };
}

Sampler SamplerFactory::linear(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + t * d;
  };
}

// Splits the progress into frameCount equal steps and rotates the result by startFrame. With 4
// frames starting at 2, t = 0.5 gives step 2 and frame (2 + 2) % 4 = 0.
Sampler SamplerFactory::frame(uint32_t frameCount, uint32_t startFrame) const {
  // Zero frames would make frameCount - 1 wrap around and the modulo divide by zero.
  if (frameCount == 0) throw std::runtime_error("A frame sampler needs to have at least one frame");
  return [frameCount, startFrame](double t) {
    PLIMO_CHECK_PROGRESS(t);
    const double last = static_cast<double>(frameCount - 1);
    double index = std::floor(t * frameCount);
    // At t = 1 the floor gives frameCount itself, one past the last step. Clamping before the cast
    // also keeps large values within the range of uint32_t.
    if (index > last) index = last;
    // Negative (and NaN) indices count as the first frame.
    const uint32_t frame = index > 0.0 ? static_cast<uint32_t>(index) : 0u;
    return static_cast<double>((startFrame + frame) % frameCount);
  };
}

Sampler SamplerFactory::easeInSine(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // The sine runs from -1 to 0, so the value goes from to - d, which is from, up to to.
    return to + d * std::sin(t * kHalfPi - kHalfPi);
  };
}

Sampler SamplerFactory::easeOutSine(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + d * std::sin(t * kHalfPi);
  };
}

Sampler SamplerFactory::easeInOutSine(double from, double to) const {
  const double m = (from + to) / 2.0;
  const double h = (to - from) / 2.0;
  return [m, h](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // The cosine falls from 1 to -1, taking the value from m - h = from through m at t = 0.5 to m
    // + h = to without a branch.
    return m - h * std::cos(kPi * t);
  };
}

Sampler SamplerFactory::easeInQuad(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + d * t * t;
  };
}

Sampler SamplerFactory::easeOutQuad(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    const double u = t - 1.0;
    // u runs from -1 to 0, so the distance to the target shrinks with its square. Even powers of u
    // are subtracted in these curves and odd powers added, since an odd power keeps the minus
    // sign.
    return to - d * u * u;
  };
}

Sampler SamplerFactory::easeInOutQuad(double from, double to) const {
  // The factor 2 makes the halves meet: at t = 0.5, 2d · 0.25 = d/2 on either side.
  const double twiceD = 2.0 * (to - from);
  return [to, from, twiceD](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) return from + twiceD * t * t;
    const double u = t - 1.0;
    return to - twiceD * u * u;
  };
}

Sampler SamplerFactory::easeInCubic(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + d * t * t * t;
  };
}

Sampler SamplerFactory::easeOutCubic(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    const double u = t - 1.0;
    return to + d * u * u * u;
  };
}

Sampler SamplerFactory::easeInOutCubic(double from, double to) const {
  const double d = to - from;
  // At t = 0.5 the first half gives 4d · 0.125 = d/2. The second half doubles u instead, so u is
  // -1 there and halfD alone supplies the other d/2.
  const double fourD = 4.0 * d;
  const double halfD = d / 2.0;
  return [from, to, fourD, halfD](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) return from + fourD * t * t * t;
    const double u = 2.0 * (t - 1.0);
    return to + halfD * u * u * u;
  };
}

Sampler SamplerFactory::easeInQuart(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + d * t * t * t * t;
  };
}

Sampler SamplerFactory::easeOutQuart(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    const double u = t - 1.0;
    return to - d * u * u * u * u;
  };
}

Sampler SamplerFactory::easeInOutQuart(double from, double to) const {
  // 8 · 0.5^4 = 0.5, so both halves reach the midpoint with the same factor.
  const double eightD = 8.0 * (to - from);
  return [from, to, eightD](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) return from + eightD * t * t * t * t;
    const double u = t - 1.0;
    return to - eightD * u * u * u * u;
  };
}

Sampler SamplerFactory::easeInQuint(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + d * t * t * t * t * t;
  };
}

Sampler SamplerFactory::easeOutQuint(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    const double u = t - 1.0;
    return to + d * u * u * u * u * u;
  };
}

Sampler SamplerFactory::easeInOutQuint(double from, double to) const {
  const double d = to - from;
  const double halfD = d / 2.0;
  // 16 · 0.5^5 = 0.5 for the first half; the second half scales u to run from -1 to 0 and needs
  // halfD.
  const double sixteenD = 16.0 * d;
  return [from, to, halfD, sixteenD](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) return from + sixteenD * t * t * t * t * t;
    const double u = 2.0 * (t - 1.0);
    return to + halfD * u * u * u * u * u;
  };
}

// a + b · 2^(10t) with a and b chosen to hit both ends. From 0 to 1023, b is 1 and a is -1, so t =
// 0 gives 0, t = 0.5 gives 31 and t = 1 gives 1023.
Sampler SamplerFactory::easeInExpo(double from, double to) const {
  const double b = (to - from) * kInverse1023;
  const double a = from - b;
  return [a, b](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return a + b * std::pow(1024.0, t);
  };
}

// Mirrors easeInExpo. From 0 to 1023, a and c are both 1024, so t = 0 gives 0, t = 0.5 gives 1024
// - 32 = 992 and t = 1 gives 1023.
Sampler SamplerFactory::easeOutExpo(double from, double to) const {
  const double d = to - from;
  const double a = to + d * kInverse1023;
  const double c = d * kRatio1024To1023;
  return [a, c](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return a - c * std::pow(kInverse1024, t);
  };
}

// The base 2^20 packs the full tenfold doubling into half the progress: at t = 0.5 the power is
// 1024, and 1024b - b = 1023d/2046 = d/2. The second piece reaches the same midpoint from to.
Sampler SamplerFactory::easeInOutExpo(double from, double to) const {
  const double d = to - from;
  const double b = d * kInverse2046;
  const double a1 = from - b;
  const double a2 = to + b;
  const double c = d * kRatio1048576To2046;
  return [b, a1, a2, c](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) return a1 + b * std::pow(1048576.0, t);
    return a2 - c * std::pow(kInverse1048576, t);
  };
}

Sampler SamplerFactory::easeInCirc(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // A quarter circle. For t beyond 1 the root is taken of a negative number and the result is
    // NaN, so this curve does not extrapolate there.
    return to - d * std::sqrt(1.0 - t * t);
  };
}

Sampler SamplerFactory::easeOutCirc(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // (2 - t) · t equals 1 - (t - 1)², the mirrored quarter circle. It turns negative below t = 0,
    // where the result is NaN.
    return from + d * std::sqrt((2.0 - t) * t);
  };
}

Sampler SamplerFactory::easeInOutCirc(double from, double to) const {
  const double m = (from + to) / 2.0;
  const double h = (to - from) / 2.0;
  return [m, h](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // The root is 1 at t = 0, giving m - h = from, and 0 at t = 0.5, giving m. The second half
    // grows from m to m + h = to in the same way.
    if (t < 0.5) return m - h * std::sqrt(1.0 - 4.0 * t * t);
    const double u = t - 1.0;
    return m + h * std::sqrt(1.0 - 4.0 * u * u);
  };
}

Sampler SamplerFactory::easeInBack(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // The sine term pulls the value behind the start first: at t = 0.5 the factor is 0.5 · (0.25 -
    // 1) = -0.375, so the result leaves the interval between from and to by 37.5% of d.
    return from + d * t * (t * t - std::sin(kPi * t));
  };
}

Sampler SamplerFactory::easeOutBack(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // s counts down from 1 to 0, which turns the dip of easeInBack into an overshoot: t = 0.5
    // gives to + 0.375d.
    const double s = 1.0 - t;
    return to + d * s * (std::sin(kPi * s) - s * s);
  };
}

Sampler SamplerFactory::easeInOutBack(double from, double to) const {
  // Each half covers d/2, so the excursion is halved too: at t = 0.25, u is 0.5 and the value is
  // from - 0.1875d.
  const double halfD = (to - from) / 2.0;
  return [from, to, halfD](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) {
      const double u = 2.0 * t;
      return from + halfD * u * (u * u - std::sin(kPi * u));
    }
    const double u = 2.0 * (1.0 - t);
    return to + halfD * u * (std::sin(kPi * u) - u * u);
  };
}

Sampler SamplerFactory::easeInElastic(double from, double to) const {
  // Dividing by 1024 up front offsets the growth of the power: at t = 1 the sine is 1 and
  // 1024/1024 leaves exactly the distance d, apart from rounding.
  const double scaled = (to - from) * kInverse1024;
  return [from, scaled](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + scaled * std::sin(kElasticTurns * t) * std::pow(1024.0, t);
  };
}

Sampler SamplerFactory::easeOutElastic(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // The cosine is 1 at t = 0, which gives from, and 0 at t = 1, so the oscillation ends on to
    // although the decay factor there is 1/1024 and not 0.
    return to - d * std::cos(kElasticTurns * t) * std::pow(kInverse1024, t);
  };
}

Sampler SamplerFactory::easeInOutElastic(double from, double to) const {
  const double d = to - from;
  // At t = 0.5 the sine of 6.5π is 1 and the powers are 1024 and 1/1024, so d/2048 · 1024 and 512d
  // / 1024 both give d/2. At t = 1 the sine of 13π is 0, which leaves to.
  const double large = 512.0 * d;
  const double small = d * kInverse2048;
  return [from, to, large, small](double t) {
    PLIMO_CHECK_PROGRESS(t);
    if (t < 0.5) return from + small * std::sin(kElasticTurnsInOut * t) * std::pow(1048576.0, t);
    return to - large * std::sin(kElasticTurnsInOut * t) * std::pow(kInverse1048576, t);
  };
}

Sampler SamplerFactory::easeInBounce(double from, double to) const {
  const double d = to - from;
  return [to, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // Plays the bounce backwards: bounceCurve(1) = 1 gives from and bounceCurve(0) = 0 gives to.
    // bounceCurve checks its own argument as well, so a progress out of range is checked and
    // reported at both levels.
    return to - d * bounceCurve(1.0 - t);
  };
}

Sampler SamplerFactory::easeOutBounce(double from, double to) const {
  const double d = to - from;
  return [from, d](double t) {
    PLIMO_CHECK_PROGRESS(t);
    return from + d * bounceCurve(t);
  };
}

Sampler SamplerFactory::easeInOutBounce(double from, double to) const {
  const double m = (from + to) / 2.0;
  const double h = (to - from) / 2.0;
  return [m, h](double t) {
    PLIMO_CHECK_PROGRESS(t);
    // The first half runs the curve backwards from 1 to 0 and the second forwards from 0 to 1.
    // Both have a bounce value of 0 at t = 0.5, which gives m.
    if (t < 0.5) return m - h * bounceCurve(1.0 - 2.0 * t);
    return m + h * bounceCurve(2.0 * t - 1.0);
  };
}

Sampler SamplerFactory::bezier(double p0, double p1, double p2, double p3) const {
  // The curve object is itself the callable and checks the progress in its own operator.
  return CubicBezier{p0, p1, p2, p3};
}

// Expects the samplers in the order red, green, blue, alpha. The count is checked at creation, so
// the fixed indices in the closure stay within the vector. The progress is passed on unchecked,
// leaving that to the component samplers.
ColorSampler SamplerFactory::rgba(std::vector<Sampler> components) const {
  requireFourComponents(components);
  return [components = std::move(components)](double t) {
    const float r = narrowToFloat(components[0](t));
    const float g = narrowToFloat(components[1](t));
    const float b = narrowToFloat(components[2](t));
    const float a = narrowToFloat(components[3](t));
    return renderer::Color(r, g, b, a);
  };
}

ColorSampler SamplerFactory::hsva(std::vector<Sampler> components) const {
  requireFourComponents(components);
  // The four channels are sampled as hue, saturation, value and alpha, and the conversion follows
  // at each call. A change of hue therefore passes through the hues in between instead of blending
  // the end colours in RGB.
  return [components = std::move(components)](double t) {
    const float h = narrowToFloat(components[0](t));
    const float s = narrowToFloat(components[1](t));
    const float v = narrowToFloat(components[2](t));
    const float a = narrowToFloat(components[3](t));
    return renderer::Color::fromHsv(h, s, v, a);
  };
}

}  // namespace plimo::animsamplers
