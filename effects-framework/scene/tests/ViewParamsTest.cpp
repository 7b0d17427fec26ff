/*
 * Checks the view's derived sizes and matrices against values worked out by hand or built with
 * glm. Most tests set the input, output, focal plane height and field of view, then read a result
 * that depends on several of them. The usual set is a 720 × 1280 input, a 1080 × 1920 output and a
 * focal plane 480 high, which makes that plane 270 wide. Later setter calls in the same test check
 * that derived values are refreshed, or deliberately left as they were.
 */
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::scene {
namespace {

void expectNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // glm indexes a matrix by column first, so the translation is in actual[3].
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
    }
  }
}

TEST(ViewParamsTest, PixelScaleFollowsTheShorterOutputSide) {
  ViewParams view;
  EXPECT_EQ(view.dpScale(), 0.0f);
  view.setOutputSize(1080, 1920);
  // The shorter side is 1080, and 1080 / 500 = 2.16. Before any output size is set the scale is 0,
  // while an output with a zero side gives 1.
  EXPECT_FLOAT_EQ(view.dpScale(), 2.16f);
  EXPECT_FLOAT_EQ(view.ldpScale(), 2.16f);
  view.setOutputSize(0, 1920);
  EXPECT_EQ(view.dpScale(), 1.0f);
}

TEST(ViewParamsTest, RotationSwapsOnlyForQuarterTurns) {
  struct Case {
    int rotation;
    int width;
    int height;
  };
  // A rotation that is not a quarter turn, such as 45, leaves width and height in place like 0 and
  // 180.
  for (const Case& c : {Case{0, 1280, 720}, Case{90, 720, 1280}, Case{180, 1280, 720},
                        Case{270, 720, 1280}, Case{45, 1280, 720}}) {
    ViewParams view;
    view.setInputSize(1280, 720);
    view.setInputRotation(c.rotation);
    EXPECT_EQ(view.rotatedInputWidth(), c.width) << c.rotation;
    EXPECT_EQ(view.rotatedInputHeight(), c.height) << c.rotation;
  }
}

TEST(ViewParamsTest, ReferenceSizeReplacesInputInFocalPlaneOnly) {
  ViewParams view;
  view.setInputRotation(90);
  view.setInputSize(1280, 720);
  view.setFocalPlaneHeight(480);
  // Rotated by 90 degrees the input is 720 × 1280, so the width is 480 × 720 / 1280 = 270.
  EXPECT_EQ(view.focalPlaneWidth(), 270);
  view.setReferenceInputSize(1000, 500);
  // The reference size is rotated like the input, 1000 × 500 becoming 500 × 1000. The focal plane
  // is then 480 × 500 / 1000 = 240 wide, while the rotated input keeps its own 720.
  EXPECT_EQ(view.effectiveInputWidth(), 500);
  EXPECT_EQ(view.effectiveInputHeight(), 1000);
  EXPECT_EQ(view.focalPlaneWidth(), 240);
  EXPECT_EQ(view.rotatedInputWidth(), 720);
  // One zero side switches the reference off.
  view.setReferenceInputSize(1000, 0);
  EXPECT_EQ(view.effectiveInputWidth(), 720);
}

TEST(ViewParamsTest, FillMatrixAndVideoPlaneCoverTheOutput) {
  ViewParams view;
  view.setInputSize(720, 1280);
  view.setOutputSize(1080, 1920);
  view.setFocalPlaneHeight(480);
  // Input and output are both 9:16, so nothing is cropped and the fill matrix is the identity.
  expectNear(view.cameraFillMatrix(), glm::mat4(1.0f), 1e-6f);
  EXPECT_FLOAT_EQ(view.videoPlaneSize().x, 1.0f);
  EXPECT_FLOAT_EQ(view.videoPlaneSize().y, 1.0f);
  EXPECT_FLOAT_EQ(view.visiblePlaneSize().x, 270.0f);
  EXPECT_FLOAT_EQ(view.visiblePlaneSize().y, 480.0f);

  view.setOutputSize(1080, 1080);
  const glm::mat4 fill = view.cameraFillMatrix();
  EXPECT_FLOAT_EQ(fill[0][0], 1.0f);
  // At full width the video is 1080 × 1280 / 720 = 1920 high on an output of 1080, so y is scaled
  // by 1920 / 1080 = 16 / 9. The video plane size holds the inverse, 0.5625, and 480 × 0.5625
  // leaves 270 visible.
  EXPECT_FLOAT_EQ(fill[1][1], 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(view.videoPlaneSize().x, 1.0f);
  EXPECT_FLOAT_EQ(view.videoPlaneSize().y, 0.5625f);
  // The square output shows the full width and the middle of the height.
  EXPECT_FLOAT_EQ(view.visiblePlaneSize().x, 270.0f);
  EXPECT_FLOAT_EQ(view.visiblePlaneSize().y, 270.0f);
}

TEST(ViewParamsTest, PerspectiveProjectionCutsTheVisiblePlaneAtTheFocalDistance) {
  ViewParams view;
  view.setInputSize(720, 1280);
  view.setOutputSize(1080, 1920);
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.87f);
  const float d = view.focalPlaneDistance();
  // Half the plane height over the tangent of half the angle, about 516 here. The angle is halved
  // in float and the tangent taken in double, which the expected value repeats.
  EXPECT_FLOAT_EQ(d, static_cast<float>(240.0 / std::tan(static_cast<double>(0.87f * 0.5f))));
  const float n = 10.0f;
  const float f = 1000000.0f;
  const glm::mat4 expected =
      glm::frustum(-135.0f * n / d, 135.0f * n / d, -240.0f * n / d, 240.0f * n / d, n, f);
  expectNear(view.projectionMatrix(), expected, 1e-5f);
  // A corner of the visible focal plane lands on the corner of clip space.
  const glm::vec4 clip =
      view.projectionMatrix() * view.viewMatrix() * glm::vec4(135.0f, 240.0f, 0.0f, 1.0f);
  EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-4f);
  EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-4f);
}

TEST(ViewParamsTest, OrthographicScaleWidensTheHalfExtents) {
  ViewParams view;
  view.setInputSize(720, 1280);
  view.setOutputSize(1080, 1920);
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.87f);
  auto params = std::make_shared<CameraParams>();
  // Mode 1 selects the orthographic projection. The scale of 2 turns the half extents 135 and 240
  // into 270 and 480, and the near and far planes come from the camera parameters.
  params->projectionMode = 1;
  params->orthographicScale = 2.0f;
  params->nearPlane = 1.0f;
  params->farPlane = 100.0f;
  view.setCamera(params, view.defaultViewMatrix(), ViewParams::CameraSource{});
  expectNear(view.projectionMatrix(), glm::ortho(-270.0f, 270.0f, -480.0f, 480.0f, 1.0f, 100.0f),
             1e-7f);
}

TEST(ViewParamsTest, DefaultViewLooksDownTheAxisFromTheFocalDistance) {
  ViewParams view;
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.87f);
  const float d = view.focalPlaneDistance();
  // The camera sits at +d on z, so the view matrix, its inverse, moves the world by -d.
  expectNear(view.defaultViewMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -d)),
             1e-4f);
  expectNear(view.defaultCameraTransform(),
             glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, d)), 1e-4f);
}

TEST(ViewParamsTest, CameraKeepsItsPlaceWhenTheFocalPlaneChanges) {
  ViewParams view;
  view.setInputSize(720, 1280);
  view.setOutputSize(1080, 1920);
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.87f);
  const glm::mat4 camera = glm::lookAt(glm::vec3(30.0f, -20.0f, 500.0f),
                                       glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  auto params = std::make_shared<CameraParams>();
  view.setCamera(params, camera, ViewParams::CameraSource{1});
  expectNear(view.viewMatrix(), camera, 1e-3f);
  EXPECT_EQ(view.getCameraSource(), ViewParams::CameraSource{1});
  EXPECT_EQ(view.cameraParams(), params);

  view.setFocalPlaneHeight(960);
  // The camera is set again after the focal plane doubles. The view must still equal the given
  // matrix, so the new focal distance may not leak into it.
  view.setCamera(params, camera, ViewParams::CameraSource{1});
  expectNear(view.viewMatrix(), camera, 1e-3f);

  view.resetCameraParams();
  expectNear(view.viewMatrix(), view.defaultViewMatrix(), 1e-6f);
  // A reset installs another parameter object with the default far plane instead of changing the
  // caller's, and clears the source too.
  EXPECT_NE(view.cameraParams(), params);
  EXPECT_EQ(view.cameraParams()->farPlane, 1000000.0f);
  EXPECT_EQ(view.getCameraSource(), ViewParams::CameraSource{});
}

TEST(ViewParamsTest, FocalPlaneWidthWithoutAnInputSizeSaturates) {
  ViewParams view;
  view.setFocalPlaneHeight(480);
  // 480 × 0 / 0 is not a number and must become 0, while 720 / 0 is infinite and must become the
  // largest int. A plain cast of either value to int is undefined in C++.
  EXPECT_EQ(view.focalPlaneWidth(), 0);  // 0 / 0
  view.setInputSize(720, 0);
  EXPECT_EQ(view.focalPlaneWidth(), 2147483647);
  view.setInputSize(720, 1280);
  EXPECT_EQ(view.focalPlaneWidth(), 270);
}

TEST(ViewParamsTest, ANullCameraIsRefusedAndTheCurrentOneKept) {
  ViewParams view;
  view.setInputSize(720, 1280);
  view.setOutputSize(1080, 1920);
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.87f);
  auto params = std::make_shared<CameraParams>();
  view.setCamera(params, view.defaultViewMatrix(), ViewParams::CameraSource{1});
  const glm::mat4 projection = view.projectionMatrix();
  try {
    // The matrix and source differ from the current ones, so a setter that stored the source
    // before checking the pointer would be noticed below.
    view.setCamera(nullptr, glm::mat4(2.0f), ViewParams::CameraSource{2});
    FAIL() << "no exception";
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "Precondition violation: null params");
  }
  EXPECT_EQ(view.cameraParams(), params);
  EXPECT_EQ(view.getCameraSource(), ViewParams::CameraSource{1});
  expectNear(view.projectionMatrix(), projection, 1e-6f);
}

TEST(ViewParamsTest, FieldOfViewAloneLeavesAComputedViewAlone) {
  ViewParams view;
  view.setFocalPlaneHeight(480);
  view.setFieldOfViewRadians(0.87f);
  const glm::mat4 before = view.viewMatrix();
  view.setFieldOfViewRadians(0.5f);
  // Tolerance 0 demands the identical matrix: a new field of view does not refresh a view already
  // computed. The input size set next does, and the view then takes the new angle.
  expectNear(view.viewMatrix(), before, 0.0f);
  view.setInputSize(720, 1280);
  EXPECT_NE(view.viewMatrix()[3][2], before[3][2]);
}

TEST(ViewParamsTest, VideoPlaneMatrixHalvesTheRotatedInputWithTruncation) {
  ViewParams view;
  view.setInputSize(1280, 721);
  view.setInputRotation(90);
  view.setVideoPlaneDepth(-50.0f);
  const glm::mat4 m = view.videoPlaneMatrix();
  glm::mat4 expected(0.0f);
  // Rotated, the input is 721 × 1280. Integer halving gives 360 rather than 360.5, and 640; the
  // depth goes into the z translation unchanged.
  expected[0][0] = 360.0f;
  expected[1][1] = 640.0f;
  expected[2][2] = 1.0f;
  expected[3][2] = -50.0f;
  expected[3][3] = 1.0f;
  expectNear(m, expected, 0.0f);
}

}  // namespace
}  // namespace plimo::scene
