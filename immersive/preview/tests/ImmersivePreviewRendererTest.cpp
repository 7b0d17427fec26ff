// The preview renderer on the real GL ES 2.0 context: capture calls, the orientation maths
// against glm, the off-screen targets and the caller's framebuffer, and a drawn frame.
#include <memory>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "immersive/preview/ImmersivePreviewRenderer.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace immersive::preview {
namespace {

using ::testsupport::OffscreenTarget;
using ::testsupport::readPixel;
using ::testsupport::Rgba;

// Checks the quaternion helpers against glm, then runs the whole renderer with a small off-screen
// target standing in for the caller's screen. The renderer tests share one sequence: fill in a
// PreviewRenderState, call update, which refreshes the off-screen targets and the stored state,
// then look at that stored state or call render and read pixels. Capture calls act between
// updates, and the attitude at the first update after a start becomes the reference for the
// relative angles.
Quaternion fromGlm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

glm::quat axisAngle(float degrees, glm::vec3 axis) {
  // Accepts an axis of any length but zero, which cannot be normalised.
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

void setAttitude(PreviewRenderState& state, const glm::quat& q) {
  // Stored as x, y, z, w. glm's four-number constructor, used further down, takes w first.
  state.attitude[0] = q.x;
  state.attitude[1] = q.y;
  state.attitude[2] = q.z;
  state.attitude[3] = q.w;
}

TEST(PreviewOrientation, ProductAndConjugateMatchGlm) {
  // Two axes that are not parallel, because quaternion products depend on the order and swapped
  // operands would otherwise go unseen.
  const glm::quat a = axisAngle(40, {1, 2, 3});
  const glm::quat b = axisAngle(-75, {0.5f, -1, 0.2f});
  const glm::quat expected = a * b;
  const Quaternion actual = multiply(fromGlm(a), fromGlm(b));
  EXPECT_NEAR(actual.x, expected.x, 1e-6f);
  EXPECT_NEAR(actual.y, expected.y, 1e-6f);
  EXPECT_NEAR(actual.z, expected.z, 1e-6f);
  EXPECT_NEAR(actual.w, expected.w, 1e-6f);
  const glm::quat inverse = glm::conjugate(a);
  const Quaternion c = conjugate(fromGlm(a));
  // Exact comparison is enough, since a conjugate changes signs and does no rounding.
  EXPECT_EQ(c.x, inverse.x);
  EXPECT_EQ(c.w, inverse.w);
}

TEST(PreviewOrientation, EulerAnglesOfSingleAxisTurns) {
  const struct {
    glm::vec3 axis;
    float expected[3];
  } cases[] = {{{1, 0, 0}, {-30, 0, 0}}, {{0, 1, 0}, {0, 30, 0}}, {{0, 0, 1}, {0, 0, -30}}};
  for (const auto& c : cases) {
    float angles[3];
    eulerAngles(fromGlm(axisAngle(30, c.axis)), angles);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(angles[k], c.expected[k], 1e-4f) << k;
  }
  // A combined turn: the yaw of glm's own angles about y for a pure y turn, pitch for x.
  float angles[3];
  // The zero-degree factor is the identity, so this is a plain 20 degree turn about x: glm's pitch
  // is 20 and the result here is -20.
  eulerAngles(fromGlm(axisAngle(20, {1, 0, 0}) * axisAngle(0, {0, 1, 0})), angles);
  EXPECT_NEAR(angles[0], -glm::degrees(glm::pitch(axisAngle(20, {1, 0, 0}))), 1e-4f);
}

TEST(PreviewOrientation, SmoothStepEndsAndShortPath) {
  const glm::quat from = axisAngle(10, {0, 1, 0});
  const glm::quat to = axisAngle(50, {0, 1, 0});
  const Quaternion one = smoothStep(fromGlm(from), fromGlm(to), 1);
  const Quaternion zero = smoothStep(fromGlm(from), fromGlm(to), 0);
  EXPECT_NEAR(one.y, to.y, 1e-6f);
  EXPECT_NEAR(one.w, to.w, 1e-6f);
  EXPECT_NEAR(zero.y, from.y, 1e-6f);
  EXPECT_NEAR(zero.w, from.w, 1e-6f);
  // Halfway from 10 to 50 degrees is 30, so y should be sin(15) = 0.2588 and w cos(15) = 0.9659.
  const Quaternion half = smoothStep(fromGlm(from), fromGlm(to), 0.5f);
  const glm::quat expected = glm::slerp(from, to, 0.5f);
  EXPECT_NEAR(half.y, expected.y, 1e-5f);
  EXPECT_NEAR(half.w, expected.w, 1e-5f);
  // The negated target is the same rotation: the same step.
  const Quaternion negated = smoothStep(fromGlm(from), fromGlm(-to), 0.5f);
  EXPECT_NEAR(negated.y, half.y, 1e-6f);
  EXPECT_NEAR(negated.w, half.w, 1e-6f);
  // Nearly equal attitudes interpolate linearly.
  const Quaternion same = smoothStep(fromGlm(from), fromGlm(from), 0.5f);
  EXPECT_NEAR(same.w, from.w, 1e-7f);
}

class ImmersivePreviewRendererTest : public ::testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // This target stays bound and plays the caller's framebuffer. The viewport size in the state
    // repeats its dimensions.
    screen = std::make_unique<OffscreenTarget>(120, 200);
    state.viewportWidth = 120;
    state.viewportHeight = 200;
    state.verticalFieldOfView = 60;
    state.horizontalFieldOfView = 40;
    state.settings.panoramaTextureSize = 256;
    state.textures[PreviewRenderState::kCamera].texture =
        testsupport::solidTexture(context, 255, 0, 0);
  }
  void TearDown() override {
    // The renderer goes before the screen, and both go before the base teardown; the default
    // framebuffer is then bound for the next test.
    renderer.reset();
    screen.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    RendererTest::TearDown();
  }
  std::unique_ptr<OffscreenTarget> screen;
  // Built with the fixture object, before SetUp runs, so `context` has to be usable by then.
  std::unique_ptr<ImmersivePreviewRenderer> renderer =
      std::make_unique<ImmersivePreviewRenderer>(context);
  PreviewRenderState state;
};

TEST_F(ImmersivePreviewRendererTest, CaptureCallsWhileIdleOrCapturing) {
  // Stopping or hiding without a running capture has to be harmless and must not switch the
  // capture on.
  renderer->stopCapture();
  renderer->hideCapture(true);
  EXPECT_FALSE(renderer->isCaptureActive());
  renderer->update(state);
  const auto panorama = renderer->panoramaTarget();
  ASSERT_NE(panorama, nullptr);

  setAttitude(state, axisAngle(30, {0, 1, 0}));
  renderer->startCapture();
  EXPECT_TRUE(renderer->isCaptureActive());
  renderer->update(state);
  // The first update after the start takes the 30 degree attitude as its reference, so the angles
  // are zero although the device is turned.
  for (float angle : renderer->storedState().relativeAngles) EXPECT_NEAR(angle, 0, 1e-4f);
  EXPECT_TRUE(renderer->storedState().capturing);

  // A second start keeps the reference attitude.
  renderer->startCapture();
  setAttitude(state, axisAngle(50, {0, 1, 0}));
  renderer->update(state);
  // The device turned 50 - 30 = 20 degrees from the first reference, and the angle comes out with
  // the opposite sign. A reference renewed by the second start would have given 0.
  EXPECT_NEAR(renderer->storedState().relativeAngles[1], -20, 1e-3f);

  renderer->stopCapture();
  EXPECT_FALSE(renderer->isCaptureActive());
  // Stopping drops the panorama at once, without waiting for an update. The next update makes a
  // new one and clears the stored capturing flag.
  EXPECT_EQ(renderer->panoramaTarget(), nullptr);
  renderer->update(state);
  EXPECT_NE(renderer->panoramaTarget(), nullptr);
  EXPECT_FALSE(renderer->storedState().capturing);
}

TEST_F(ImmersivePreviewRendererTest, SmoothingOneTakesTheWholeStepZeroNone) {
  for (float smoothing : {1.0f, 0.0f}) {
    SCOPED_TRACE(smoothing);
    // A new renderer for each value, so that no rotation smoothed in the previous pass carries
    // over.
    auto r = std::make_unique<ImmersivePreviewRenderer>(context);
    state.settings.rotationSmoothing = smoothing;
    setAttitude(state, axisAngle(0, {0, 1, 0}));
    r->startCapture();
    r->update(state);
    setAttitude(state, axisAngle(10, {0, 1, 0}));
    r->update(state);
    const Quaternion g = r->globeRotation();
    // The globe turns against the device, hence the conjugate: 10 degrees of attitude give -10 on
    // the globe. With smoothing 0 it stays at the identity, written w first.
    const glm::quat expected =
        smoothing == 1 ? glm::conjugate(axisAngle(10, {0, 1, 0})) : glm::quat(1, 0, 0, 0);
    EXPECT_NEAR(g.y, expected.y, 1e-6f);
    EXPECT_NEAR(g.w, expected.w, 1e-6f);
    EXPECT_NEAR(r->storedState().globeAngles[1], smoothing == 1 ? -10 : 0, 1e-3f);
  }
}

TEST_F(ImmersivePreviewRendererTest, CallersFramebufferIsBoundAgainEvenTheDefault) {
  renderer->update(state);
  GLint binding = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(binding, static_cast<GLint>(screen->framebuffer()));
  // Framebuffer 0 is a valid binding to return to and must not be taken to mean that there is
  // nothing to restore.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  renderer->update(state);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(binding, 0);
}

TEST_F(ImmersivePreviewRendererTest, TargetsAndTheirSizes) {
  // The size setting is a float and is cut, not rounded: 2048.9 gives 2048.
  state.settings.panoramaTextureSize = 2048.9f;
  renderer->update(state);
  ASSERT_NE(renderer->panoramaTarget(), nullptr);
  EXPECT_EQ(renderer->panoramaTarget()->getWidth(), 2048);
  EXPECT_EQ(renderer->panoramaTarget()->getHeight(), 2048);
  EXPECT_EQ(renderer->overlayTarget()->getWidth(), 360);
  EXPECT_EQ(renderer->overlayTarget()->getHeight(), 720);
  // The stored state carries the off-screen results to the layers: entry 1 is the overlay and
  // entry 2 the panorama.
  EXPECT_EQ(renderer->storedState().textures[1].texture, renderer->overlayTarget()->texture());
  EXPECT_EQ(renderer->storedState().textures[2].texture, renderer->panoramaTarget()->texture());
  // Same shape: the panorama is kept; a new tilt discards it.
  const auto panorama = renderer->panoramaTarget();
  renderer->update(state);
  EXPECT_EQ(renderer->panoramaTarget(), panorama);
  state.tiltAngle = 1;
  renderer->update(state);
  EXPECT_NE(renderer->panoramaTarget(), panorama);
}

TEST_F(ImmersivePreviewRendererTest, FrameCounterWraps) {
  renderer->update(state);
  // The counter runs from 0 to 239, and the 240th render brings it back to 0.
  for (int i = 0; i < 239; ++i) renderer->render();
  EXPECT_EQ(renderer->frameCounter(), 239u);
  renderer->render();
  EXPECT_EQ(renderer->frameCounter(), 0u);
}

TEST_F(ImmersivePreviewRendererTest, IdleFrameShowsTheGlobeOverTheDimmedScreen) {
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer->update(state);
  renderer->render();
  // Blending is used for drawing but has to be switched off again when render returns.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // A corner is only dimmed; the middle shows the globe's grey capture area.
  EXPECT_TRUE(readPixel(1, 1).near(Rgba{102, 102, 102, 194}, 2)) << readPixel(1, 1);
  EXPECT_TRUE(readPixel(60, 100).near(Rgba{229, 229, 229, 231}, 3)) << readPixel(60, 100);
}

}  // namespace
}  // namespace immersive::preview
