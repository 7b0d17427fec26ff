// The globe, viewfinder frame and thumbnail layers on the real GL ES 2.0 context, by readback.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "immersive/preview/PanoramaLayers.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace immersive::preview {
namespace {

using plimo::renderer::LayoutField;
using ::testsupport::GlRecorder;
using ::testsupport::OffscreenTarget;
using ::testsupport::readPixel;
using ::testsupport::Rgba;

// Compared with all four channels, alpha included, so a pixel that matches it still holds what
// clear() wrote.
const Rgba kClear{0, 0, 0, 0};
const Rgba kWhite{255, 255, 255, 255};

// The viewport is square and both fields of view are 60 degrees, so the aspect is 1 and one unit
// of clip space is 50 pixels. The centre of pixel p therefore lies (p + 0.5 - 50) pixels from the
// middle, which is the measure behind the coordinates the tests read.
class PanoramaLayersTest : public ::testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    target = std::make_unique<OffscreenTarget>(100, 100);
    glViewport(0, 0, 100, 100);
    clear();
    state.viewportWidth = 100;
    state.viewportHeight = 100;
    state.verticalFieldOfView = 60;
    state.horizontalFieldOfView = 60;
  }
  // The target goes before the base is torn down, the reverse of the order in SetUp. Line width
  // and face culling return to GL's defaults because the frame and globe layers leave their own
  // values set after a draw.
  void TearDown() override {
    target.reset();
    glLineWidth(1);
    glDisable(GL_CULL_FACE);
    RendererTest::TearDown();
  }
  // Tests that draw more than once call this between draws, since a pixel left over from the last
  // picture could otherwise satisfy the next check.
  void clear() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  std::unique_ptr<OffscreenTarget> target;
  PreviewRenderState state;
};

// Counts only 2D binds of the largest 32-bit name, 2^32 - 1. The number needs a 64-bit literal
// because it does not fit a signed 32-bit int.
size_t bindsOfEmptyName(const GlRecorder& recorder) {
  size_t count = 0;
  for (const auto& call : recorder.callsOf("glBindTexture")) {
    if (call.intArg(0) == GL_TEXTURE_2D && call.intArg(1) == 4294967295LL) ++count;
  }
  return count;
}

TEST_F(PanoramaLayersTest, GlobeSphereGeometry) {
  auto layer = std::make_shared<PanoramaGlobeLayer>(context);
  layer->update(state);
  const auto& data = *layer->getRenderData();
  // The two counts agree with 3600 quads of four vertices and six indices each. Each vertex number
  // also stays below 65536, the limit for 16-bit indices.
  EXPECT_EQ(data.vertexCount, 14400);
  EXPECT_EQ(data.indexCount, 21600);
  EXPECT_EQ(data.vertexStreams.at(LayoutField::kPosition).getElementCount(), 14400);
  // Every vertex on the unit sphere; the first at the north pole.
  const auto& bytes = data.vertexStreams.at(LayoutField::kPosition).getData();
  std::vector<float> p(bytes.size() / 4);
  std::memcpy(p.data(), bytes.data(), bytes.size());
  // Three floats make a vertex, so v / 3 in the message is the vertex number. The assertion ends
  // the test at the first bad vertex instead of reporting thousands.
  for (size_t v = 0; v < p.size(); v += 3) {
    ASSERT_NEAR(p[v] * p[v] + p[v + 1] * p[v + 1] + p[v + 2] * p[v + 2], 1.0f, 1e-5f) << v / 3;
  }
  EXPECT_NEAR(p[1], 1.0f, 1e-6f);
}

TEST_F(PanoramaLayersTest, GlobeShowsThePanoramaWithBackFacesCulled) {
  auto layer = std::make_shared<PanoramaGlobeLayer>(context);
  state.textures[PreviewRenderState::kPanorama].texture =
      testsupport::solidTexture(context, 200, 0, 0);
  layer->update(state);
  // The preview state is double-sided by default, so a false here shows that the layer changed its
  // own stored copy.
  EXPECT_FALSE(layer->storedState().renderParams.doubleSided);
  EXPECT_EQ(layer->storedState().renderParams.cullFace, 0);
  layer->render();
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  // The globe of radius 1 at distance 4: 22 pixels around the centre.
  EXPECT_EQ(readPixel(50, 50), (Rgba{200, 0, 0, 255}));
  // The silhouette's half-height is tan(asin(1 / 4)) / tan(30) = 0.447 of the half-target, about
  // 22.4 pixels. Row 70 is 20.5 pixels out and lit, while row 76 is 26.5 pixels out and clear.
  EXPECT_EQ(readPixel(50, 70), (Rgba{200, 0, 0, 255}));
  EXPECT_EQ(readPixel(50, 76), kClear);
  EXPECT_EQ(readPixel(5, 5), kClear);
}

// A missing panorama does not skip the draw. The recorder starts after update, so both counts
// belong to render alone.
TEST_F(PanoramaLayersTest, GlobeWithoutPanoramaBindsTheEmptyName) {
  auto layer = std::make_shared<PanoramaGlobeLayer>(context);
  layer->update(state);
  GlRecorder recorder;
  layer->render();
  EXPECT_EQ(bindsOfEmptyName(recorder), 1u);
  EXPECT_EQ(recorder.count("glDrawElements"), 1u);
  EXPECT_EQ(layer->getMaterial()->getSamplerTexture(0), nullptr);
}

TEST_F(PanoramaLayersTest, GlobeProjectionIgnoresALaterViewport) {
  auto layer = std::make_shared<PanoramaGlobeLayer>(context);
  state.textures[PreviewRenderState::kPanorama].texture =
      testsupport::solidTexture(context, 200, 0, 0);
  layer->update(state);
  state.viewportWidth = 200;  // would halve the globe's width
  layer->update(state);
  layer->render();
  // Column 68 is 18.5 pixels from the middle, inside the 22.4 pixel radius that aspect 1 gives.
  // With aspect 2 the half-width would be 11.2 pixels and this column would be clear.
  EXPECT_EQ(readPixel(68, 50), (Rgba{200, 0, 0, 255}));
  // The globe turning re-sets the matrices with the new aspect.
  state.relativeAngles[1] = 1;
  layer->update(state);
  clear();
  layer->render();
  EXPECT_EQ(readPixel(68, 50), kClear);
  EXPECT_EQ(readPixel(58, 50), (Rgba{200, 0, 0, 255}));
}

// One layer runs through all the cases in order, so each return to white also proves that an
// earlier red does not stick.
TEST_F(PanoramaLayersTest, FrameTurnsRedWhileAWarningIsRaised) {
  auto layer = std::make_shared<ViewfinderFrameLayer>(context);
  const Rgba red{255, 102, 102, 255};
  const struct {
    bool tooFast, high, low;
    Rgba colour;
  } cases[] = {{false, false, false, kWhite}, {false, true, false, red},
               {false, false, false, kWhite}, {true, false, false, red},
               {false, false, true, red},     {false, false, false, kWhite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tooFast << c.high << c.low);
    state.tooFast = c.tooFast;
    state.tiltTooHigh = c.high;
    state.tiltTooLow = c.low;
    layer->update(state);
    clear();
    GlRecorder recorder;
    layer->render();
    ASSERT_EQ(recorder.count("glLineWidth"), 1u);
    // GL clamps the width to the range the driver supports, so the pixel checks below need lines
    // this wide to be available. A one-pixel line would miss row 95.
    EXPECT_EQ(recorder.callsOf("glLineWidth")[0].floatArg(0), 20.0);
    // The outline at 0.985 (pixel 99), 20 pixels wide: lit from the edge inwards.
    EXPECT_EQ(readPixel(50, 95), c.colour);
    EXPECT_EQ(readPixel(2, 50), c.colour);
    EXPECT_EQ(readPixel(50, 50), kClear);
  }
}

TEST_F(PanoramaLayersTest, ThumbnailIsGreyWithoutPanorama) {
  auto layer = std::make_shared<PanoramaThumbnailLayer>(context);
  layer->update(state);
  GlRecorder recorder;
  layer->render();
  EXPECT_EQ(bindsOfEmptyName(recorder), 1u);
  // a = 180 / 110: x from 0.3 a - 1 to 0.7 a - 1 (pixels 25 to 57), y from -0.8 to -0.4
  // (pixels 10 to 30).
  const Rgba grey{163, 163, 163, 163};
  // Each channel is 0.8, multiplied by the source alpha 0.8 over a cleared target: 0.8 * 0.8 * 255
  // = 163.2. The tolerance of 1 absorbs the rounding.
  EXPECT_TRUE(readPixel(40, 20).near(grey, 1)) << readPixel(40, 20);
  EXPECT_TRUE(readPixel(26, 11).near(grey, 1)) << readPixel(26, 11);
  EXPECT_TRUE(readPixel(56, 29).near(grey, 1)) << readPixel(56, 29);
  // These four points lie just outside the left, right, top and bottom edges, so together with the
  // points above they pin the rectangle to within a few pixels.
  EXPECT_EQ(readPixel(23, 20), kClear);
  EXPECT_EQ(readPixel(59, 20), kClear);
  EXPECT_EQ(readPixel(40, 32), kClear);
  EXPECT_EQ(readPixel(40, 8), kClear);
}

TEST_F(PanoramaLayersTest, ThumbnailTintsThePanorama) {
  auto layer = std::make_shared<PanoramaThumbnailLayer>(context);
  state.textures[PreviewRenderState::kPanorama].texture =
      testsupport::solidTexture(context, 0, 255, 0);
  layer->update(state);
  GlRecorder recorder;
  layer->render();
  EXPECT_EQ(bindsOfEmptyName(recorder), 0u);
  // Opaque texel: texColor times (0.8, 0.8, 0.8, 0.8), blended by its own alpha 0.8.
  const Rgba pixel = readPixel(40, 20);
  EXPECT_TRUE(pixel.near(Rgba{0, 163, 0, 163}, 1)) << pixel;
}

}  // namespace
}  // namespace immersive::preview
