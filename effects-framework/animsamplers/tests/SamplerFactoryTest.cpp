/*
 * Checks the samplers against their end values, hand-worked interior values, soft-error reports
 * and exceptions. One table of easing curves drives the tests that hold for the whole family,
 * while a separate list of cases pins each formula at an interior point. A SoftErrorRecorder is in
 * scope wherever a test samples outside [0, 1], and its count shows whether a call was reported.
 * Colour samplers are tested for call order, packing, and component lists that are too short, too
 * long or hold an empty function.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/animsamplers/Curves.h"
#include "effects-framework/animsamplers/SamplerFactory.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::animsamplers {
namespace {

using Maker = Sampler (SamplerFactory::*)(double, double) const;

// One easing curve under test, with the flags that change what the shared loops expect of it.
struct Curve {
  const char* name;
  Maker make;
  // Set for curves that must pass the mean of from and to at t = 0.5.
  bool inOut;
  // Set where progress outside [0, 1] gives two reports instead of one.
  bool bounce;
};

// Builds the label and the method pointer from one token, so a failure trace can't name the wrong
// curve.
#define PLIMO_CURVE(name, inOut, bounce) \
  Curve { #name, &SamplerFactory::name, inOut, bounce }

// The end-value and report-count tests loop over this table, so a curve missing here is skipped by
// both.
const Curve kCurves[] = {
    PLIMO_CURVE(easeInSine, false, false),      PLIMO_CURVE(easeOutSine, false, false),
    PLIMO_CURVE(easeInOutSine, true, false),    PLIMO_CURVE(easeInQuad, false, false),
    PLIMO_CURVE(easeOutQuad, false, false),     PLIMO_CURVE(easeInOutQuad, true, false),
    PLIMO_CURVE(easeInCubic, false, false),     PLIMO_CURVE(easeOutCubic, false, false),
    PLIMO_CURVE(easeInOutCubic, true, false),   PLIMO_CURVE(easeInQuart, false, false),
    PLIMO_CURVE(easeOutQuart, false, false),    PLIMO_CURVE(easeInOutQuart, true, false),
    PLIMO_CURVE(easeInQuint, false, false),     PLIMO_CURVE(easeOutQuint, false, false),
    PLIMO_CURVE(easeInOutQuint, true, false),   PLIMO_CURVE(easeInExpo, false, false),
    PLIMO_CURVE(easeOutExpo, false, false),     PLIMO_CURVE(easeInOutExpo, true, false),
    PLIMO_CURVE(easeInCirc, false, false),      PLIMO_CURVE(easeOutCirc, false, false),
    PLIMO_CURVE(easeInOutCirc, true, false),    PLIMO_CURVE(easeInBack, false, false),
    PLIMO_CURVE(easeOutBack, false, false),     PLIMO_CURVE(easeInOutBack, true, false),
    PLIMO_CURVE(easeInElastic, false, false),   PLIMO_CURVE(easeOutElastic, false, false),
    PLIMO_CURVE(easeInOutElastic, true, false), PLIMO_CURVE(easeInBounce, false, true),
    PLIMO_CURVE(easeOutBounce, false, true),    PLIMO_CURVE(easeInOutBounce, true, true),
};

const SamplerFactory kFactory;

TEST(SamplerFactoryTest, EveryCurveReachesBothEndsAndInOutFormsPassTheMean) {
  testsupport::SoftErrorRecorder recorder;
  // A unit range, one that crosses zero and a falling one, so a formula that drops the offset or
  // assumes to > from fails.
  const std::pair<double, double> ranges[] = {{0.0, 1.0}, {-3.0, 5.0}, {10.0, -250.0}};
  for (const Curve& curve : kCurves) {
    for (const auto& [from, to] : ranges) {
      SCOPED_TRACE(testing::Message() << curve.name << " from " << from << " to " << to);
      const Sampler sampler = (kFactory.*curve.make)(from, to);
      // Rounding error grows with the span, so the tolerance does too: 10 to -250 allows 260 *
      // 1e-13 = 2.6e-11.
      const double tolerance = 1e-13 * std::abs(to - from);
      EXPECT_NEAR(sampler(0.0), from, tolerance);
      EXPECT_NEAR(sampler(1.0), to, tolerance);
      if (curve.inOut) {
        EXPECT_NEAR(sampler(0.5), (from + to) / 2, tolerance);
      }
    }
  }
  // Exactly 0 and 1 count as inside the range, so none of these calls may report.
  EXPECT_EQ(recorder.count(), 0u);
}

TEST(SamplerFactoryTest, CurvesFollowTheirClosedForms) {
  struct Case {
    Sampler sampler;
    double t, expected;
  };
  // Some ranges are chosen to cancel a curve's divisor: easeInExpo over 0 to 1023 at 0.5 gives
  // 1023 * (2^5 - 1) / 1023 = 31.
  const Case cases[] = {
      {kFactory.easeInQuad(0, 10), 0.5, 2.5},
      {kFactory.easeOutCubic(0, 1), 0.5, 0.875},
      {kFactory.easeInOutQuart(0, 1), 0.25, 0.03125},
      {kFactory.easeInOutQuint(0, 1), 0.75, 1 - 0.5 * std::pow(0.5, 5)},
      {kFactory.easeInExpo(0, 1023), 0.5, 31},
      {kFactory.easeOutSine(2, 4), 1.0 / 3, 3},
      {kFactory.easeInCirc(0, 1), 0.6, 0.2},
      {kFactory.easeInBack(0, 1), 0.5, 0.5 * (0.25 - 1)},
      {kFactory.easeInElastic(0, 1024), 0.5, std::sin(20.420352248333657 * 0.5) * 32},
      {kFactory.easeOutBounce(0, 1), 0.2, 7.5625 * 0.04},
      // One interior value for each remaining curve, worked by hand from its formula.
      {kFactory.easeInSine(0, 1), 1.0 / 3, 1 - std::sqrt(3.0) / 2},  // 1 - cos(pi/6)
      {kFactory.easeInOutSine(0, 1), 1.0 / 3, 0.25},                 // (1 - cos(pi/3)) / 2
      {kFactory.easeOutQuad(0, 1), 0.25, 0.4375},                    // 1 - 0.75^2
      {kFactory.easeInOutQuad(0, 1), 0.25, 0.125},                   // 2 * 0.25^2
      {kFactory.easeInCubic(0, 1), 0.5, 0.125},
      {kFactory.easeInOutCubic(0, 1), 0.75, 0.9375},  // 1 + (-0.5)^3 / 2
      {kFactory.easeInQuart(0, 1), 0.5, 0.0625},
      {kFactory.easeOutQuart(0, 1), 0.5, 0.9375},
      {kFactory.easeInQuint(0, 1), 0.5, 0.03125},
      {kFactory.easeOutQuint(0, 1), 0.5, 0.96875},
      {kFactory.easeOutExpo(0, 1023), 0.5, 992},                         // 1024 - 1024 / 2^5
      {kFactory.easeInOutExpo(0, 2046), 0.25, 31},                       // -1 + 2^(20 * 0.25)
      {kFactory.easeOutCirc(0, 1), 0.4, 0.8},                            // sqrt(1.6 * 0.4)
      {kFactory.easeInOutCirc(0, 1), 0.3, 0.1},                          // (1 - sqrt(1 - 0.36)) / 2
      {kFactory.easeOutBack(0, 1), 0.5, 1.375},                          // 1 + 0.5 * (1 - 0.25)
      {kFactory.easeInOutBack(0, 1), 0.25, -0.1875},                     // 0.5 * 0.5 * (0.25 - 1)
      {kFactory.easeOutElastic(0, 1), 0.5, 1 + std::sqrt(2.0) / 64},     // 1 - cos(3.25 pi) / 32
      {kFactory.easeInOutElastic(0, 2048), 0.25, -16 * std::sqrt(2.0)},  // sin(3.25 pi) * 32
      {kFactory.easeInBounce(0, 1), 0.8, 1 - 7.5625 * 0.04},
      {kFactory.easeInOutBounce(0, 1), 0.75, 0.5 + 0.5 * (9.075 * 0.25 - 9.9 * 0.5 + 3.4)},
      {kFactory.bezier(0, 1, 2, 3), 0.5, 1.5},
      {kFactory.bezier(1, 0, 0, 0), 0.5, 0.125},
      {kFactory.constant(4.5), 0.3, 4.5},
      {kFactory.linear(2, 6), 0.25, 3},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_NEAR(cases[i].sampler(cases[i].t), cases[i].expected, 1e-12) << "case " << i;
  }
}

TEST(SamplerFactoryTest, BounceCurveIsContinuousAtItsBreakpoints) {
  EXPECT_EQ(bounceCurve(0.0), 0.0);
  EXPECT_NEAR(bounceCurve(1.0), 1.0, 1e-12);
  // Neighbouring pieces of the curve meet at 1 here; for example 7.5625 * (4/11)^2 = 1, and 9.075
  // * (8/11)^2 - 9.9 * 8/11 + 3.4 = 1.
  for (double breakpoint : {4.0 / 11, 8.0 / 11, 0.9}) {
    SCOPED_TRACE(breakpoint);
    // The largest double below the breakpoint, so the piece on the left is evaluated right up to
    // its edge.
    const double before = std::nextafter(breakpoint, 0.0);
    EXPECT_NEAR(bounceCurve(before), 1.0, 1e-12);
    EXPECT_NEAR(bounceCurve(breakpoint), 1.0, 1e-12);
  }
  // A point inside the second piece, where the value is 0.71875; the joints alone would not pin
  // its shape.
  EXPECT_NEAR(bounceCurve(0.5), 9.075 * 0.25 - 9.9 * 0.5 + 3.4, 1e-12);
}

TEST(SamplerFactoryTest, ProgressOutsideTheRangeIsReportedAndExtrapolated) {
  testsupport::SoftErrorRecorder recorder;
  // Extrapolation carries the line on without clamping: 2 + 4 * 1.5 = 8.
  EXPECT_DOUBLE_EQ(kFactory.linear(2, 6)(1.5), 8.0);
  // Fatal on purpose, because the next line indexes the first report.
  ASSERT_EQ(recorder.count(), 1u);
  const auto report = recorder.reports()[0];
  EXPECT_EQ(report.file, "effects-framework/animsamplers/SamplerFactory");
  EXPECT_NE(report.function.find("SamplerFactory::linear"), std::string::npos) << report.function;

  for (const Curve& curve : kCurves) {
    for (double t : {-0.25, 1.2}) {
      SCOPED_TRACE(testing::Message() << curve.name << " at " << t);
      // The recorder lives across the loop and accumulates, so each count must start from zero.
      recorder.clear();
      (kFactory.*curve.make)(0, 1)(t);
      // The sampled value is ignored here; only the number of reports is tested. Bounce curves
      // report once in the sampler and once more in bounceCurve.
      EXPECT_EQ(recorder.count(), curve.bounce ? 2u : 1u);
    }
  }

  recorder.clear();
  const double bounced = kFactory.easeOutBounce(3, 5)(1.2);
  // The last piece of the bounce continues past 1: at 1.2 it is 15.552 - 24.624 + 10.72 = 1.648,
  // giving 3 + 2 * 1.648 = 6.296.
  EXPECT_DOUBLE_EQ(bounced, 3 + 2 * (10.8 * 1.44 - 20.52 * 1.2 + 10.72));
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  // Order matters: the sampler reports before it calls bounceCurve.
  EXPECT_NE(reports[0].function.find("easeOutBounce"), std::string::npos) << reports[0].function;
  EXPECT_NE(reports[1].function.find("bounceCurve"), std::string::npos) << reports[1].function;

  recorder.clear();
  kFactory.bezier(0, 1, 2, 3)(-1);
  // A constant doesn't depend on t, yet it still reports bad progress.
  kFactory.constant(1)(2);
  EXPECT_EQ(recorder.count(), 2u);
}

TEST(SamplerFactoryTest, FrameSamplerLimitsItsIndex) {
  testsupport::SoftErrorRecorder recorder;
  const Sampler frames = kFactory.frame(4, 1);
  EXPECT_EQ(frames(0.0), 1);
  EXPECT_EQ(frames(0.25), 2);
  // Frame index 3 plus start frame 1 is 4, which wraps to 0.
  EXPECT_EQ(frames(0.75), 0);
  // floor(1.0 * 4) is 4, one past the last frame, so it is limited to 3 and gives the same result
  // as 0.75.
  EXPECT_EQ(frames(1.0), 0);
  EXPECT_EQ(recorder.count(), 0u);
  // A negative index is limited to 0, leaving the start frame; 3.0 below is limited to 3.
  EXPECT_EQ(frames(-0.5), 1);
  EXPECT_EQ(frames(3.0), 0);
  EXPECT_EQ(recorder.count(), 2u);
  // The start frame wraps in unsigned arithmetic before the remainder.
  EXPECT_EQ(kFactory.frame(3, 0xffffffffu)(0.0), 0xffffffffu % 3);
  EXPECT_EQ(kFactory.frame(1, 7)(0.6), 0);
  try {
    // The frame count is checked when the sampler is made, so no call with a progress is needed.
    kFactory.frame(0, 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "A frame sampler needs to have at least one frame");
  }
}

TEST(SamplerFactoryTest, ColorSamplers) {
  std::vector<int> calls;
  auto component = [&calls](int id, double value) -> Sampler {
    // Holds calls by reference, so the vector must outlive the samplers; id and value are copied.
    return [&calls, id, value](double t) {
      calls.push_back(id);
      return value * t;
    };
  };
  const ColorSampler rgba =
      kFactory.rgba({component(0, 1.0), component(1, 0.5), component(2, 0.25), component(3, 1.0)});
  const renderer::Color color = rgba(1.0);
  // Each component is sampled once, in r, g, b, a order.
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
  // Red is the lowest byte and alpha the highest. Channels are truncated, not rounded: 0.5 * 255 =
  // 127.5 gives 0x7f and 0.25 * 255 = 63.75 gives 0x3f.
  EXPECT_EQ(color.toPackedRgba(), 0xff3f7fffu);

  const ColorSampler hsva = kFactory.hsva(
      {kFactory.constant(0.5), kFactory.constant(1), kFactory.constant(1), kFactory.linear(0, 1)});
  const renderer::Color cyan = hsva(0.5);
  EXPECT_NEAR(cyan.r(), 0.0f, 1e-6f);
  EXPECT_NEAR(cyan.g(), 1.0f, 1e-6f);
  EXPECT_NEAR(cyan.b(), 1.0f, 1e-6f);
  EXPECT_EQ(cyan.a(), 0.5f);

  // Extrapolated past the float range (2^140 / 1023 at t = 14), a component is infinite.
  testsupport::SoftErrorRecorder softErrors;
  // The value still fits a double, so it becomes infinite only on conversion to the colour's
  // float.
  const ColorSampler far = kFactory.rgba({kFactory.easeInExpo(0, 1), kFactory.constant(0),
                                          kFactory.constant(0), kFactory.constant(1)});
  EXPECT_EQ(far(14).r(), std::numeric_limits<float>::infinity());
  // Packing saturates the infinite red to 0xff.
  EXPECT_EQ(far(14).toPackedRgba(), 0xff0000ffu);

  for (size_t count : {0u, 3u, 5u}) {
    try {
      kFactory.rgba(std::vector<Sampler>(count, kFactory.constant(0)));
      FAIL() << count;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Need exactly 4 color components");
    }
    EXPECT_THROW(kFactory.hsva(std::vector<Sampler>(count, kFactory.constant(0))),
                 std::runtime_error);
  }
  // An empty function passes the count check and throws only when the colour is sampled.
  const ColorSampler broken =
      kFactory.rgba({kFactory.constant(0), Sampler(), kFactory.constant(0), kFactory.constant(0)});
  EXPECT_THROW(broken(0.5), std::bad_function_call);
}

}  // namespace
}  // namespace plimo::animsamplers
