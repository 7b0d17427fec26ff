// The solid-colour layers and the dot grid on the real GL ES 2.0 context, by readback: colours,
// shapes, line widths, and when geometry and matrices are rebuilt.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "immersive/preview/ColorLayers.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace immersive::preview {
namespace {

using plimo::renderer::LayoutField;
using ::testsupport::GlRecorder;
using ::testsupport::OffscreenTarget;
using ::testsupport::readPixel;
using ::testsupport::readPixels;
using ::testsupport::Rgba;

// Drives each layer the way a frame does, with update(state) and then render(), and reads the
// pixels back from an off-screen target. Expected values are worked out from the layer's colour,
// its blending and the size of the target, with probes placed a few pixels to either side of each
// edge. Geometry is also read straight from the render data, to tell a rebuilt vertex buffer from
// a kept one. Changes to the shared `state` have no effect on a layer until its next update.
const Rgba kClear{0, 0, 0, 0};
const Rgba kWhite{255, 255, 255, 255};

// Copies the raw stream bytes into floats with memcpy, which avoids reading a byte buffer through
// a float pointer. The result is flat, three floats to a vertex, so vertex n starts at 3 * n. A
// missing position stream makes at() throw.
std::vector<float> positionsOf(const plimo::renderer::RenderData& data) {
  const auto& bytes = data.vertexStreams.at(LayoutField::kPosition).getData();
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

class ColorLayersTest : public ::testsupport::RendererTest {
 protected:
  // Each test picks its own size, and the viewport is set to match so that clip coordinates -1 to
  // 1 span the whole target. The expected pixel positions depend on that.
  void useTarget(int width, int height, float grey = 0, float alpha = 0) {
    target = std::make_unique<OffscreenTarget>(width, height);
    glViewport(0, 0, width, height);
    glClearColor(grey, grey, grey, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    target.reset();
    // The outline and ring layers leave their line width set in the GL state, so it goes back to
    // the default of 1 for whatever draws next.
    glLineWidth(1);
    RendererTest::TearDown();
  }
  std::unique_ptr<OffscreenTarget> target;
  PreviewRenderState state;
};

TEST_F(ColorLayersTest, DimOverlayDarkensEverything) {
  // The target starts opaque white. Black at alpha 0.6 leaves 255 * 0.4 = 102 in each colour.
  // Alpha is blended with the same factors: 0.6 * 0.6 + 0.4 * 1 = 0.76, which is 194.
  useTarget(8, 8, 1, 1);
  auto layer = std::make_shared<DimOverlayLayer>(context);
  layer->update(state);
  layer->render();
  for (const Rgba& pixel : readPixels(0, 0, 8, 8)) {
    ASSERT_TRUE(pixel.near(Rgba{102, 102, 102, 194}, 1)) << pixel;
  }
}

TEST_F(ColorLayersTest, FilledCaptureAreaIsGreyAndFollowsItsSize) {
  useTarget(256, 256);
  // The default area measures 180 by 110 degrees, which gives half extents of 180 / 360 = 0.5 and
  // 110 / 180 = 0.6111. The lower edge is then at pixel (1 - 0.6111) * 128 = 49.8.
  auto layer = std::make_shared<CaptureAreaLayer>(context, true);
  layer->update(state);
  layer->render();
  const Rgba grey{178, 178, 178, 255};
  // x from -0.5 to 0.5 (pixels 64 to 192), y from -0.6111 to 0.6111 (pixels 50 to 206).
  EXPECT_EQ(readPixel(128, 128), grey);
  EXPECT_EQ(readPixel(65, 51), grey);
  EXPECT_EQ(readPixel(191, 205), grey);
  EXPECT_EQ(readPixel(62, 128), kClear);
  EXPECT_EQ(readPixel(194, 128), kClear);
  EXPECT_EQ(readPixel(128, 48), kClear);
  EXPECT_EQ(readPixel(128, 208), kClear);

  const std::vector<float> before = positionsOf(*layer->getRenderData());
  // The horizontal offset has no part in this layer's vertices, so changing it must leave them
  // equal. The width does: 360 degrees gives x from -1 to 1, seen in the first two vertices.
  state.settings.captureHorizontalOffset = 90;
  layer->update(state);
  EXPECT_EQ(positionsOf(*layer->getRenderData()), before);
  state.settings.captureWidth = 360;
  layer->update(state);
  const std::vector<float> after = positionsOf(*layer->getRenderData());
  EXPECT_FLOAT_EQ(after[0], -1);
  EXPECT_FLOAT_EQ(after[3], 1);
}

TEST_F(ColorLayersTest, OutlineIsFortyPixelsWide) {
  useTarget(256, 256);
  auto layer = std::make_shared<CaptureAreaLayer>(context, false);
  EXPECT_EQ(layer->getRenderData()->primitiveType, 3);
  layer->update(state);
  GlRecorder recorder;
  layer->render();
  auto widths = recorder.callsOf("glLineWidth");
  ASSERT_EQ(widths.size(), 1u);
  EXPECT_EQ(widths[0].floatArg(0), 40.0);
  EXPECT_EQ(layer->getRenderData()->indexCount, 8);
  // The left edge at x = 64, 20 pixels to each side; not restored afterwards.
  EXPECT_EQ(readPixel(64, 128), kWhite);
  EXPECT_EQ(readPixel(82, 128), kWhite);
  EXPECT_EQ(readPixel(87, 128), kClear);
  EXPECT_EQ(readPixel(128, 128), kClear);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 40.0f);
}

TEST_F(ColorLayersTest, RingKeepsItsProjectionUntilTheGlobeDistanceChanges) {
  useTarget(100, 100);
  state.viewportWidth = 100;
  state.viewportHeight = 100;
  state.verticalFieldOfView = 60;
  auto layer = std::make_shared<GlobeRingLayer>(context);
  layer->update(state);
  const std::vector<float> p = positionsOf(*layer->getRenderData());
  // 180 points at two-degree steps. Point 0 is at the top, and point 45, a quarter turn on, is at
  // (-1.05, 0), so the ring runs counterclockwise.
  ASSERT_EQ(p.size(), 180u * 3);
  EXPECT_EQ(layer->getRenderData()->indexCount, 360);
  EXPECT_FLOAT_EQ(p[0], 0);
  EXPECT_FLOAT_EQ(p[1], 1.05f);
  EXPECT_NEAR(p[45 * 3], -1.05f, 1e-6f);
  EXPECT_NEAR(p[45 * 3 + 1], 0, 1e-6f);
  GlRecorder recorder;
  layer->render();
  ASSERT_EQ(recorder.count("glLineWidth"), 1u);
  EXPECT_EQ(recorder.callsOf("glLineWidth")[0].floatArg(0), 10.0);
  // Radius 1.05 at distance 4: 22.7 pixels.
  EXPECT_EQ(readPixel(50, 73), kWhite);
  EXPECT_EQ(readPixel(27, 50), kWhite);
  EXPECT_EQ(readPixel(50, 50), kClear);

  // A wider viewport alone leaves the projection: still a circle.
  state.viewportWidth = 200;
  layer->update(state);
  glClear(GL_COLOR_BUFFER_BIT);
  layer->render();
  EXPECT_EQ(readPixel(73, 50), kWhite);
  EXPECT_EQ(readPixel(61, 50), kClear);

  // A new globe distance takes the new viewport too: radius halves in x.
  state.settings.globeDistance = 3.0001;
  layer->update(state);
  glClear(GL_COLOR_BUFFER_BIT);
  layer->render();
  EXPECT_EQ(readPixel(61, 50), kWhite);
  EXPECT_EQ(readPixel(73, 50), kClear);
}

TEST_F(ColorLayersTest, ColourShadersFollowTheTable) {
  // The exact text matters: numbers have to be printed in short form, 0.6 and 1, without padding
  // zeros.
  EXPECT_NE(makeColorFragmentShader(0, 0, 0, 0.6f).find("vec4(0, 0, 0, 0.6);"), std::string::npos);
  EXPECT_NE(makeColorFragmentShader(0.7f, 0.7f, 0.7f, 1).find("vec4(0.7, 0.7, 0.7, 1);"),
            std::string::npos);
  EXPECT_NE(DotGridLayer::fragmentSource().find("vec4 color = vec4(1, 1, 1, 0.9);"),
            std::string::npos);
}

TEST_F(ColorLayersTest, DotGridCentresAndGaps) {
  // 800 pixels per unit of vCoord in both directions: dots every 80 pixels, 6 pixels half high.
  useTarget(1600, 800);
  auto layer = std::make_shared<DotGridLayer>(context);
  layer->update(state);
  layer->render();
  const std::vector<Rgba> pixels = readPixels(0, 0, 1600, 800);
  auto at = [&](int x, int y) { return pixels[y * 1600 + x]; };
  // White at alpha 0.9 over a transparent target: 0.9 * 255 = 229.5 for the colours and 0.9 * 0.9
  // * 255 = 206.6 for alpha.
  const Rgba dot{230, 230, 230, 207};
  // Starts at 1 and stops short of the far edge, so that each dot looked at lies whole inside the
  // target.
  for (int k = 1; k < 20; ++k) {
    for (int m = 1; m < 10; ++m) {
      SCOPED_TRACE(::testing::Message() << k << ", " << m);
      ASSERT_TRUE(at(80 * k, 80 * m).near(dot, 1)) << at(80 * k, 80 * m);
      ASSERT_EQ(at(80 * k + 40, 80 * m), kClear);
      ASSERT_EQ(at(80 * k, 80 * m + 40), kClear);
      ASSERT_EQ(at(80 * k + 40, 80 * m + 40), kClear);
      // Half height 0.0075 on every row.
      ASSERT_TRUE(at(80 * k, 80 * m + 4).near(dot, 1)) << at(80 * k, 80 * m + 4);
      ASSERT_EQ(at(80 * k, 80 * m + 8), kClear);
    }
  }
  // Half width: 6 pixels at the equator, 7.4 at y = 0.4, 14.2 at y = 0.1 (the mediump
  // arithmetic moves the edges by a pixel).
  const struct {
    // Each pair brackets the half width on its row. Rows 80 and 720 lie equally far from the
    // equator at 400 and have to match.
    int row, inside, outside;
  } widths[] = {{400, 4, 8}, {320, 6, 10}, {80, 12, 16}, {720, 12, 16}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.row);
    EXPECT_TRUE(at(800 + w.inside, w.row).near(dot, 1)) << at(800 + w.inside, w.row);
    EXPECT_EQ(at(800 + w.outside, w.row), kClear);
    // The centre line x = 800 falls between pixels 799 and 800, so 799 - n is the mirror image of
    // 800 + n.
    EXPECT_TRUE(at(800 - 1 - w.inside, w.row).near(dot, 1));
    EXPECT_EQ(at(800 - 1 - w.outside, w.row), kClear);
  }
}

}  // namespace
}  // namespace immersive::preview
