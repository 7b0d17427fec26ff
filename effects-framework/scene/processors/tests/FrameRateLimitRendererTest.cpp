// The frame-rate limiter and the three passes chained, on the real GL ES 2.0 context with a
// hand-set clock: swaps every other 16 ms frame at rate 30, rates that switch it off, a clock
// that goes back, and the colours a shader processor, face distortion and limiter chain shows.
#include <limits>

#include <gtest/gtest.h>

#include "effects-framework/scene/processors/FaceDistortionRenderer.h"
#include "effects-framework/scene/processors/FrameRateLimitRenderer.h"
#include "effects-framework/scene/processors/ShaderProcessorRenderer.h"
#include "effects-framework/scene/processors/tests/ProcessorFixture.h"
#include "testing/glrecorder/GlRecorder.h"

namespace plimo::scene {
namespace {

using testprocessors::kMs;
using testsupport::Rgba;

// Time is set by hand here, so whether the limiter swaps its two targets depends on the clock
// value at each update and not on how fast the test runs. A swap is seen from outside as a change
// of getRenderTarget between two updates; the target drawn before it then becomes the shown one.
// The tests therefore set the clock, call update, and only then fill or compare targets. The last
// test links three renderers by rendering each into the target of the next.
class FrameRateLimitRendererTest : public testprocessors::ProcessorTest {};

TEST_F(FrameRateLimitRendererTest, ShaderSourcesAreThePreambleAndTheBodies) {
  EXPECT_EQ(std::string(renderer::kFragmentShaderPreamble).size(), 105u);
  // Only the lengths are compared, so an edit to a shader text that adds or drops a character has
  // to be matched here.
  EXPECT_EQ(std::string(FrameRateLimitRenderer::kVertexBody).size(), 683u);
  EXPECT_EQ(std::string(FrameRateLimitRenderer::kFragmentBody).size(), 102u);
}

TEST_F(FrameRateLimitRendererTest, RateThirtySwapsEveryOtherSixteenMillisecondFrame) {
  FrameRateLimitRenderer limiter(context, renderer::Config{}, clock, 30);
  EXPECT_EQ(limiter.intervalMs(), 31);
  EXPECT_TRUE(limiter.isEnabled());
  std::vector<bool> swaps;
  limiter.update(4, 4, 4, 4, snapshot);
  // The first update creates the targets; what it returns is the baseline for the comparisons in
  // the loop.
  auto drawn = limiter.getRenderTarget();
  for (int frame = 1; frame <= 8; ++frame) {
    // With an interval of 31 ms, 16 ms is too early and 32 ms swaps. Counting restarts at 32, so
    // 48 is again 16 ms in and 64 swaps.
    clock->setNow(frame * 16 * kMs);
    limiter.update(4, 4, 4, 4, snapshot);
    const bool swapped = limiter.getRenderTarget() != drawn;
    if (swapped) {
      EXPECT_EQ(limiter.getShownTarget(), drawn);
    }
    swaps.push_back(swapped);
    drawn = limiter.getRenderTarget();
  }
  EXPECT_EQ(swaps, (std::vector<bool>{false, true, false, true, false, true, false, true}));
}

TEST_F(FrameRateLimitRendererTest, TheShownImageIsTheOneDrawnBeforeTheSwap) {
  FrameRateLimitRenderer limiter(context, renderer::Config{}, clock, 30);
  limiter.update(4, 4, 4, 4, snapshot);
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  fill(*limiter.getRenderTarget(), 1, 0, 0);
  limiter.render(destination, view, nullptr);
  EXPECT_EQ(pixelOf(destination, 1, 1), (Rgba{255, 0, 0, 255}));
  // 40 ms is past the 31 ms interval, so the next update swaps: green goes into the other target
  // while red stays on screen.
  clock->setNow(40 * kMs);
  limiter.update(4, 4, 4, 4, snapshot);
  fill(*limiter.getRenderTarget(), 0, 1, 0);
  limiter.render(destination, view, nullptr);
  EXPECT_EQ(pixelOf(destination, 1, 1), (Rgba{255, 0, 0, 255}));
}

// The host fills the rate, any int among them.
TEST_F(FrameRateLimitRendererTest, EveryRateGivesADefinedInterval) {
  constexpr int kMax = std::numeric_limits<int>::max();
  struct Case {
    int rate;
    int intervalMs;
  };
  // The expected values equal 1000 / (rate + 2) without the fraction: 1000 / 32 gives 31, 1000 /
  // 1000 gives 1 and 1000 / 1001 gives 0. Adding 2 to kMax - 2 still fits an int, but for the two
  // rates above it does not, and they must give 0 as well. An interval of 0 still counts as
  // enabled.
  for (const Case& c : {Case{1, 333}, Case{15, 58}, Case{24, 38}, Case{30, 31}, Case{998, 1},
                        Case{999, 0}, Case{kMax - 2, 0}, Case{kMax - 1, 0}, Case{kMax, 0}}) {
    FrameRateLimitRenderer limiter(context, renderer::Config{}, clock, c.rate);
    EXPECT_EQ(limiter.intervalMs(), c.intervalMs) << c.rate;
    EXPECT_TRUE(limiter.isEnabled()) << c.rate;
  }
}

TEST_F(FrameRateLimitRendererTest, RatesThatSwitchItOff) {
  // -2 is the rate at which rate + 2 is zero, so it must be turned away before any division.
  for (int rate : {0, 60, -2, -7}) {
    FrameRateLimitRenderer limiter(context, renderer::Config{}, clock, rate);
    limiter.update(4, 4, 4, 4, snapshot);
    const auto drawn = limiter.getRenderTarget();
    ASSERT_TRUE(drawn) << rate;
    EXPECT_TRUE(limiter.getShownTarget());
    EXPECT_FALSE(limiter.isEnabled());
    // The clock is shared by the loop's rounds, so it is moved on from its current value. A full
    // second would be long enough for a swap at any enabled rate tested above.
    clock->setNow(clock->now() + 1000 * kMs);
    limiter.update(4, 4, 4, 4, snapshot);
    EXPECT_EQ(limiter.getRenderTarget(), drawn) << rate;
    testsupport::OffscreenTarget dest(4, 4);
    renderer::CurrentRenderTarget destination(context);
    testsupport::GlRecorder recorder;
    limiter.render(destination, view, nullptr);
    limiter.setUniformFloat("x", 1.0f);
    EXPECT_TRUE(recorder.calls().empty()) << rate;
  }
}

TEST_F(FrameRateLimitRendererTest, AClockGoingBackWaitsUntilItPassesTheLastSwapAgain) {
  // The time is set before construction because the limiter measures its first interval from
  // there.
  clock->setNow(1000 * kMs);
  FrameRateLimitRenderer limiter(context, renderer::Config{}, clock, 30);
  clock->setNow(1040 * kMs);
  limiter.update(4, 4, 4, 4, snapshot);  // first update, 40 ms after construction: swaps
  auto drawn = limiter.getRenderTarget();
  clock->setNow(1040 * kMs + 40 * kMs);
  limiter.update(4, 4, 4, 4, snapshot);
  EXPECT_NE(limiter.getRenderTarget(), drawn);
  drawn = limiter.getRenderTarget();
  // The last swap was at 1080. 500 and 1000 lie before it, 1100 and 1110 are only 20 and 30 ms
  // after it, and 1111 reaches 31. Had the step back to 500 moved the mark, 1000 would already
  // swap.
  for (int64_t ms : {500, 1000, 1100, 1110}) {
    clock->setNow(ms * kMs);
    limiter.update(4, 4, 4, 4, snapshot);
    EXPECT_EQ(limiter.getRenderTarget(), drawn) << ms;
  }
  clock->setNow(1111 * kMs);
  limiter.update(4, 4, 4, 4, snapshot);
  EXPECT_NE(limiter.getRenderTarget(), drawn);
}

TEST_F(FrameRateLimitRendererTest, ShaderProcessorThenFaceDistortionThenLimiter) {
  ShaderProcessorRenderer processor(context, renderer::Config{}, clock, nullptr);
  processor.configure(testprocessors::kPassVertex,
                      "uniform sampler2D inputImage;\nvarying vec2 uv;\n"
                      "void main() { vec4 c = texture2D(inputImage, uv);\n"
                      "  gl_FragColor = vec4(1.0 - c.rgb, 1.0); }\n",
                      {}, {}, {}, {}, false, false, false);
  FaceDistortionRenderer distortion(context, renderer::Config{}, true);
  FrameRateLimitRenderer limiter(context, renderer::Config{}, clock, 30);
  // Updating comes before any rendering because each stage draws into the next one's target, which
  // must exist by then. The list type is spelled out since the three pointers have different
  // types.
  for (IProcessorRenderer* stage :
       std::initializer_list<IProcessorRenderer*>{&processor, &distortion, &limiter}) {
    stage->update(4, 4, 4, 4, snapshot);
  }
  testsupport::OffscreenTarget dest(4, 4);
  renderer::CurrentRenderTarget destination(context);
  fill(*processor.getRenderTarget(), 0.2f, 0.6f, 1.0f);
  auto root = std::make_shared<tree::Node>();
  processor.render(*distortion.getRenderTarget(), view, root.get());
  distortion.render(*limiter.getRenderTarget(), view, root.get());
  limiter.render(destination, view, root.get());
  // The processor inverts (0.2, 0.6, 1.0) to (0.8, 0.4, 0.0), which is 204, 102, 0; the later
  // stages must pass that on. The tolerance of 2 takes up 8-bit rounding.
  const Rgba p = pixelOf(destination, 2, 2);
  EXPECT_TRUE(p.near(Rgba{204, 102, 0, 255}, 2)) << p;
}

}  // namespace
}  // namespace plimo::scene
