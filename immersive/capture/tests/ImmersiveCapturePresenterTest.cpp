// The capture presenter on the real GL ES 2.0 context: refused input, the too-fast hysteresis,
// the tilt flags, settings against the shape, and log calls turned into soft errors.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "immersive/capture/ImmersiveCapturePresenter.h"
#include "immersive/preview/ImmersivePreviewRenderer.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace immersive::capture {
namespace {

using plimo::platform::LogLevel;
using Severity = velkor::omnil::softerror::Severity;

// Returns the message of the InvariantException the call throws, or an empty string when the call
// returns normally. Exceptions of other types pass through and fail the test.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const plimo::InvariantException& error) {
    return error.what();
  }
  return "";
}

// Each test gets its own 64 by 96 offscreen target and a presenter with a panorama size (key 57)
// of 128. The presenter is destroyed before the base TearDown because its destruction belongs on
// the GL thread.
class PresenterTest : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    screen = std::make_unique<testsupport::OffscreenTarget>(64, 96);
    presenter = std::make_unique<ImmersiveCapturePresenter>();
    presenter->setSettings(57, 128);
  }
  void TearDown() override {
    presenter.reset();
    screen.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GlTest::TearDown();
  }
  std::unique_ptr<testsupport::OffscreenTarget> screen;
  std::unique_ptr<ImmersiveCapturePresenter> presenter;
};

TEST_F(PresenterTest, RefusedInputNamesTheFault) {
  // A null texture is accepted as long as format and target are. The row {35, 87} has both wrong
  // and expects the target error, so the target must be checked before the format.
  const struct {
    int format, target;
    const char* error;
  } textures[] = {
      {33, 80, "Texture target is not supported"},
      {33, 87, "Texture target is not supported"},
      {35, 87, "Texture target is not supported"},
      {35, 81, "Data format is not supported"},
      {32, 86, "Data format is not supported"},
      {33, 81, ""},
      {34, 86, ""},
      {33, 82, ""},
  };
  for (const auto& c : textures) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.target);
    EXPECT_EQ(failureOf([&] { presenter->setTextureForTarget(nullptr, c.format, c.target); }),
              c.error);
  }
  // Keys 49 and 61 are accepted and their outer neighbours 48 and 62 refused; 54 is refused
  // although it lies between the accepted ones.
  const struct {
    int key;
    const char* error;
  } settings[] = {{48, "Specified configuration setup is not supported"},
                  {62, "Specified configuration setup is not supported"},
                  {54, "Specified configuration setup is not supported"},
                  {49, ""},
                  {61, ""}};
  for (const auto& c : settings) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(failureOf([&] { presenter->setSettings(c.key, 0.5); }), c.error);
  }
  // NaN, sizes below 1 and sizes such as 3e9, above the largest 32-bit int, are refused as soon as
  // they are set. 128 stands last so that the frame after the loop uses it.
  const struct {
    double size;
    const char* error;
  } panoramaSizes[] = {{std::nan(""), "Specified configuration setup is not supported"},
                       {1e30, "Specified configuration setup is not supported"},
                       {3e9, "Specified configuration setup is not supported"},
                       {-5, "Specified configuration setup is not supported"},
                       {0, "Specified configuration setup is not supported"},
                       {0.5, "Specified configuration setup is not supported"},
                       {1, ""},
                       {128, ""}};
  for (const auto& c : panoramaSizes) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(failureOf([&] { presenter->setSettings(57, c.size); }), c.error);
  }
  // A refused 54 or panorama size leaves later frames working, at the last size accepted.
  EXPECT_EQ(failureOf([&] { presenter->prepareForRender(64, 96); }), "");
  EXPECT_EQ(failureOf([&] { presenter->renderFrame(); }), "");
}

// Settings come from the application's own threads, where no GL context is current: the size
// is checked against the context's limit only where the context is, at the frame.
TEST_F(PresenterTest, PanoramaSizesSetWithoutAContextMeetTheContextsLimitAtTheFrame) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // OpenGL ES 2.0 guarantees only 64 for this limit, so the 2048 row depends on this check.
  ASSERT_GE(largest, 2048);
  // The size above the limit follows size 1: its frame must fail and leave 1 in the state, and the
  // next row must then work at the limit itself.
  const struct {
    double size;
    const char* frameError;
  } sizes[] = {{2048, ""},
               {512, ""},
               {1, ""},
               {largest + 1.0, "Specified configuration setup is not supported"},
               {static_cast<double>(largest), ""}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.size);
    std::string setError = "not run";
    // A new thread has no current EGL context, and the join ends it before the presenter is used
    // again here. A failed ASSERT leaves only the lambda; setError then still reads "not run",
    // which the check after the join catches.
    std::thread([&] {
      ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
      setError = failureOf([&] { presenter->setSettings(57, c.size); });
    }).join();
    EXPECT_EQ(setError, "");
    const float before = presenter->renderer()->storedState().settings.panoramaTextureSize;
    EXPECT_EQ(failureOf([&] { presenter->prepareForRender(64, 96); }), c.frameError);
    const float after = presenter->renderer()->storedState().settings.panoramaTextureSize;
    EXPECT_EQ(after, *c.frameError ? before : static_cast<float>(c.size));
  }
}

TEST_F(PresenterTest, TooFastHysteresisOnlyWhileCapturing) {
  // Fast enough to raise the flag, but capture has not started.
  presenter->setAngularVelocity(0, 1.7, 0);
  EXPECT_FALSE(presenter->isTooFast());
  presenter->transitionToState(17);
  // 96 degrees a second is about 1.676 radians a second, so 1.7 raises the flag. 1.5 lies between
  // the two thresholds and keeps the earlier answer: false at first, true after 1.7, false again
  // after 1.0.
  const struct {
    double speed;
    bool expected;
  } steps[] = {{1.5, false}, {1.7, true}, {1.5, true}, {1.0, false}, {1.5, false}, {1.7, true}};
  for (const auto& step : steps) {
    // As 0.36 + 0.64 = 1, the vector's length equals the step's speed. For 1.7 the parts are 1.02
    // and 1.36, both under the limit, so no single axis could raise the flag.
    presenter->setAngularVelocity(step.speed * 0.6, 0, step.speed * 0.8);
    EXPECT_EQ(presenter->isTooFast(), step.expected) << step.speed;
  }
  presenter->transitionToState(18);
  // During capture 1.5 would keep the raised flag; after the stop it must be off.
  presenter->setAngularVelocity(0, 1.5, 0);
  EXPECT_FALSE(presenter->isTooFast());
}

TEST_F(PresenterTest, TiltFlagsNeedTheShapeAndAnIdleRenderer) {
  // Pitched up by 60 degrees: tilt 60, above a quarter of the capture height (27.5).
  const float angle = 60.0f * 3.14159265f / 180.0f;
  const float q[4] = {std::sin(angle / 2), 0, 0, std::cos(angle / 2)};
  const float tilt = tiltOfAttitude(q);
  ASSERT_GT(std::abs(tilt), 27.5f);
  // The setter takes w first, while q and tiltOfAttitude hold it last.
  presenter->setGravityAlignedAttitude(q[3], q[0], q[1], q[2]);
  presenter->setSettings(61, 1);  // directly: the shape still says off
  presenter->prepareForRender(64, 96);
  EXPECT_FALSE(presenter->renderer()->storedState().tiltTooHigh);
  EXPECT_FALSE(presenter->renderer()->storedState().tiltTooLow);
  EXPECT_EQ(presenter->renderer()->storedState().tiltAngle, tilt);

  CaptureShape shape;
  shape.tiltCompensation = true;
  presenter->setCaptureShape(shape);
  presenter->prepareForRender(64, 96);
  // The sign of the tilt is left open here: as its size is above 27.5, exactly one of the two
  // flags must be set.
  EXPECT_EQ(presenter->renderer()->storedState().tiltTooHigh, tilt > 27.5f);
  EXPECT_EQ(presenter->renderer()->storedState().tiltTooLow, tilt < -27.5f);

  // Capturing must clear both flags at the next prepareForRender, although shape and attitude are
  // unchanged.
  presenter->transitionToState(17);
  presenter->prepareForRender(64, 96);
  EXPECT_FALSE(presenter->renderer()->storedState().tiltTooHigh);
  EXPECT_FALSE(presenter->renderer()->storedState().tiltTooLow);
}

TEST_F(PresenterTest, SettingsReachTheStateButNotTheShape) {
  presenter->setSettings(55, 90);
  EXPECT_EQ(presenter->getCaptureShape().width, 180.0f);
  presenter->setSettings(60, 2);
  presenter->setSettings(51, 90);
  presenter->prepareForRender(64, 96);
  const auto& state = presenter->renderer()->storedState();
  EXPECT_EQ(state.settings.captureWidth, 90.0f);
  EXPECT_TRUE(state.settings.showThumbnail);
  EXPECT_EQ(state.verticalFieldOfView, 90.0f);
  // f = 96 / (2 tan 45) = 48; 2 atan(64 / 96) = 67.38 degrees.
  EXPECT_NEAR(state.horizontalFieldOfView, 67.38013f, 1e-3f);
  EXPECT_EQ(state.settings.captureHorizontalOffset, 0.0f);  // the default shape's offset
}

TEST_F(PresenterTest, LogCallsBecomeSoftErrors) {
  testsupport::SoftErrorRecorder recorder;
  Logger logger;
  // Levels 0 and 5 lie outside the known 1 to 4, so convertLogLevel first reports the bad level
  // itself and the message follows with its severity 3. That is why two reports are expected and
  // the last one holds the message.
  const struct {
    int level;
    size_t reports;
    Severity severity;
  } cases[] = {{1, 1, Severity::Error},
               {2, 1, Severity::Warning},
               {4, 1, Severity::Warning},
               {0, 2, Severity::Fatal},
               {5, 2, Severity::Fatal}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    recorder.clear();
    logger.log(static_cast<LogLevel>(c.level), "frame %d of %s", 7, "capture");
    const auto reports = recorder.reports();
    ASSERT_EQ(reports.size(), c.reports);
    const auto& last = reports.back();
    EXPECT_EQ(last.severity, c.severity);
    EXPECT_EQ(last.category, "ImmersiveCapturePresneter");
    EXPECT_EQ(last.message, "frame 7 of capture");
    EXPECT_EQ(last.line, 57);
    EXPECT_EQ(last.samplingFrequency, 1000u);
    EXPECT_EQ(last.file, "immersive/capture/ImmersiveCapturePresenter");
    if (c.reports == 2) {
      EXPECT_EQ(reports[0].category, "app");
      EXPECT_EQ(reports[0].line, 44);
      EXPECT_EQ(reports[0].severity, Severity::Error);
    }
  }
  recorder.clear();
  // The 400 characters must be cut to 255. The temporary string lives until the end of the
  // statement, so its pointer is valid during the call.
  logger.log(LogLevel::Error, "%s", std::string(400, 'x').c_str());
  EXPECT_EQ(recorder.reports().at(0).message.size(), 255u);
}

TEST_F(PresenterTest, ScriptedCaptureDrawsFrames) {
  presenter->transitionToState(17);
  for (int frame = 0; frame < 10; ++frame) {
    // The turn about the vertical axis runs from 0 to 0.45 radians, so a globe that follows it
    // must end with a yaw other than zero.
    const float angle = frame * 0.05f;
    presenter->setGravityAlignedAttitude(std::cos(angle / 2), 0, std::sin(angle / 2), 0);
    presenter->prepareForRender(64, 96);
    presenter->renderFrame();
  }
  EXPECT_NE(presenter->renderer()->storedState().globeAngles[1], 0.0f);
  presenter->transitionToState(19);
  presenter->transitionToState(18);
  EXPECT_FALSE(presenter->renderer()->isCaptureActive());
}

}  // namespace
}  // namespace immersive::capture
