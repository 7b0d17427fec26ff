// The textured quad layers on the real GL ES 2.0 context: the overlay plane's size and what
// re-sets its matrices, the warning image's priority, and the camera layer's shader switch.
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "immersive/preview/CameraTextureShader.h"
#include "immersive/preview/QuadLayers.h"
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

const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kClear{0, 0, 0, 0};

// Returns x, y, z for each vertex in one flat list, so a quad gives 12 values and index 2 is the
// first vertex's depth. A missing position stream makes at() throw instead of yielding an empty
// result.
std::vector<float> positionsOf(const plimo::renderer::RenderData& data) {
  const auto& bytes = data.vertexStreams.at(LayoutField::kPosition).getData();
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

// Target and viewport size are both 100 and both angles are 60 degrees, so the aspect is 1 and
// clip space maps to 50 pixels a unit. Tests change the shared state step by step and pass it to
// update again.
class QuadLayersTest : public ::testsupport::RendererTest {
 protected:
  static constexpr int kSize = 100;

  void SetUp() override {
    RendererTest::SetUp();
    target = std::make_unique<OffscreenTarget>(kSize, kSize);
    clear();
    state.viewportWidth = kSize;
    state.viewportHeight = kSize;
    state.verticalFieldOfView = 60;
    state.horizontalFieldOfView = 60;
  }
  void TearDown() override {
    target.reset();
    RendererTest::TearDown();
  }
  void clear() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  std::unique_ptr<OffscreenTarget> target;
  PreviewRenderState state;
};

TEST_F(QuadLayersTest, OverlayPlaneSpansTheCameraAngles) {
  const struct {
    float v, h;
    float distance, halfWidth;
  } cases[] = {
      {60, 60, 0.8660254f, 0.5f}, {60, 90, 0.8660254f, 0.8660254f}, {90, 60, 0.5f, 0.2886751f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v << " x " << c.h);
    auto layer = std::make_shared<OverlayCompositeLayer>(context);
    PreviewRenderState s = state;
    s.verticalFieldOfView = c.v;
    s.horizontalFieldOfView = c.h;
    layer->update(s);
    const std::vector<float> p = positionsOf(*layer->getRenderData());
    // The count is asserted before the loop so that expected is never read past its 12 entries.
    ASSERT_EQ(p.size(), 12u);
    // Corners run anticlockwise from the lower left, and z is negative because the plane lies in
    // front of the viewer.
    const std::vector<float> expected{-c.halfWidth, -0.5f,        -c.distance, c.halfWidth,
                                      -0.5f,        -c.distance,  c.halfWidth, 0.5f,
                                      -c.distance,  -c.halfWidth, 0.5f,        -c.distance};
    for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], expected[i], 1e-6f) << i;
  }
  // The camera settings win over the state's fields of view.
  auto layer = std::make_shared<OverlayCompositeLayer>(context);
  PreviewRenderState s = state;
  // Only the vertical setting is given. It moves the plane to 0.5, where the state's 60 degrees
  // would put it at 0.866.
  s.settings.cameraVerticalFieldOfView = 90;
  layer->update(s);
  EXPECT_NEAR(positionsOf(*layer->getRenderData())[2], -0.5f, 1e-6f);
}

TEST_F(QuadLayersTest, OverlayModelViewMatchesGlm) {
  state.relativeAngles[0] = 10;
  state.relativeAngles[1] = 70;
  state.relativeAngles[2] = -15;
  state.globeAngles[0] = 5;
  state.globeAngles[1] = 30;
  state.tiltAngle = 3;
  state.settings.globeDistance = 2.5;
  // The distance is the globe's radius of 1 plus the setting: 1 + 2.5 = 3.5.
  glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -3.5f));
  // The yaw is the globe's angle less the relative one measured from the horizontal offset of 45:
  // 30 - (70 - 45) = 5 degrees. The pitch below is 5 - (10 - 3) = 2, with the tilt taken off, and
  // the roll is the relative roll negated. Each glm call multiplies on the right, so roll reaches
  // a vertex first and the translation last; the rotations do not commute, so this order matters.
  expected = glm::rotate(expected, glm::radians(30.0f - (70.0f - 45.0f)), glm::vec3(0, 1, 0));
  expected = glm::rotate(expected, glm::radians(5.0f - (10.0f - 3.0f)), glm::vec3(1, 0, 0));
  expected = glm::rotate(expected, glm::radians(15.0f), glm::vec3(0, 0, 1));
  const glm::mat4 actual = OverlayCompositeLayer::modelView(state);
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) EXPECT_NEAR(actual[col][row], expected[col][row], 1e-5f);
  }
}

TEST_F(QuadLayersTest, GlobeAnglesAloneKeepTheOverlayMatrices) {
  auto layer = std::make_shared<OverlayCompositeLayer>(context);
  state.textures[PreviewRenderState::kOverlay].texture =
      testsupport::solidTexture(context, 255, 0, 0);
  // Relative yaw equal to the horizontal offset: the plane straight ahead, 4.87 units away,
  // covering the middle 18 pixels.
  state.relativeAngles[1] = 45;
  layer->update(state);
  layer->render();
  EXPECT_EQ(readPixel(50, 50), kRed);
  // The half-height is 0.5 / (4.87 * tan(30)) = 0.178 of the half-target, about 8.9 pixels. Row 62
  // is 12.5 pixels out and clear, row 56 is 6.5 pixels out and lit.
  EXPECT_EQ(readPixel(50, 62), kClear);
  EXPECT_EQ(readPixel(50, 56), kRed);

  // A quarter turn of the globe would put the plane edge-on; alone it changes nothing.
  state.globeAngles[1] = 90;
  layer->update(state);
  // Without this clear the red of the first draw would still be in the centre and the check would
  // pass even if nothing were drawn.
  clear();
  layer->render();
  EXPECT_EQ(readPixel(50, 50), kRed);

  // A tilt change re-sets the matrices, which then take the globe angles too.
  state.tiltAngle = 0.5f;
  layer->update(state);
  clear();
  layer->render();
  // The yaw is now 90 - (45 - 45) = 90 degrees, which swings the plane to the left of the view
  // axis. It can show there as a thin strip at most, so the middle stays empty.
  EXPECT_EQ(readPixel(50, 50), kClear);
}

TEST_F(QuadLayersTest, OverlayUniformsFollowAttitudeAndShape) {
  // Each change alone moves the plane away from the centre (or back), so the picture tells
  // whether the matrices were re-set.
  auto layer = std::make_shared<OverlayCompositeLayer>(context);
  state.textures[PreviewRenderState::kOverlay].texture =
      testsupport::solidTexture(context, 255, 0, 0);
  state.relativeAngles[1] = 45;
  layer->update(state);
  state.globeAngles[1] = 90;  // applied with the next re-set
  // The lambdas capture nothing, which is what lets them convert to plain function pointers.
  const struct {
    const char* what;
    void (*change)(PreviewRenderState&);
  } changes[] = {
      {"relative yaw", [](PreviewRenderState& s) { s.relativeAngles[1] = 45.5f; }},
      {"capture width", [](PreviewRenderState& s) { s.settings.captureWidth = 100; }},
      {"globe distance", [](PreviewRenderState& s) { s.settings.globeDistance = 2; }},
      {"too fast", [](PreviewRenderState& s) { s.tooFast = !s.tooFast; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // Back to straight ahead through the yaw, then the change under test with a turned globe.
    PreviewRenderState ahead = state;
    ahead.globeAngles[1] = 0;
    ahead.relativeAngles[1] = 44;
    // The layer may still hold yaw 45 from the case before, and asking for 45 again would then not
    // re-set the matrices. Going through 44 makes the next update a real yaw change that also
    // takes up the globe angle of 0.
    layer->update(ahead);
    ahead.relativeAngles[1] = 45;
    layer->update(ahead);
    clear();
    layer->render();
    EXPECT_EQ(readPixel(50, 50), kRed);
    PreviewRenderState changed = ahead;
    changed.globeAngles[1] = 90;
    layer->update(changed);  // globe alone: still ahead
    clear();
    layer->render();
    EXPECT_EQ(readPixel(50, 50), kRed);
    c.change(changed);
    layer->update(changed);
    clear();
    layer->render();
    // The turned globe angle was already waiting unused, so a clear centre means this one change
    // re-set the matrices. A red centre would mean the layer ignored it.
    EXPECT_EQ(readPixel(50, 50), kClear);
  }
}

// Too fast beats both tilts, and too low beats too high. Each slot has its own colour, so the
// picture alone tells which image was chosen.
TEST_F(QuadLayersTest, WarningImageByPriority) {
  auto layer = std::make_shared<WarningImageLayer>(context);
  state.textures[PreviewRenderState::kTooFast].texture =
      testsupport::solidTexture(context, 255, 0, 0);
  state.textures[PreviewRenderState::kTiltHigh].texture =
      testsupport::solidTexture(context, 0, 255, 0);
  state.textures[PreviewRenderState::kTiltLow].texture =
      testsupport::solidTexture(context, 0, 0, 255);
  const struct {
    bool tooFast, high, low;
    int slot;
    Rgba colour;
  } cases[] = {
      {true, true, true, 3, kRed},     {true, false, false, 3, kRed},
      {false, true, true, 5, kBlue},   {false, false, true, 5, kBlue},
      {false, true, false, 4, kGreen}, {false, false, false, -1, kClear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tooFast << c.high << c.low);
    state.tooFast = c.tooFast;
    state.tiltTooHigh = c.high;
    state.tiltTooLow = c.low;
    // The expected slots are written as numbers and not as the named constants, so renumbering the
    // texture slots makes this check fail.
    EXPECT_EQ(WarningImageLayer::warningSlot(state), c.slot);
    layer->update(state);
    clear();
    layer->render();
    // A slot of -1 cannot index the textures, so this case checks only the sampler and skips the
    // pixels. It follows the green case, which shows that the earlier texture is taken out again.
    if (c.slot < 0) {
      EXPECT_EQ(layer->getMaterial()->getSamplerTexture(0), nullptr);
      continue;
    }
    EXPECT_EQ(layer->getMaterial()->getSamplerTexture(0), state.textures[c.slot].texture);
    // The square covers x and y from 35 to 65 per cent of the target.
    EXPECT_EQ(readPixel(50, 50), c.colour);
    EXPECT_EQ(readPixel(36, 64), c.colour);
    // Columns and rows 35 to 65 belong to the square, so 36 and 64 above are just inside while 33
    // and 67 are just outside.
    EXPECT_EQ(readPixel(33, 50), kClear);
    EXPECT_EQ(readPixel(50, 67), kClear);
  }
}

TEST_F(QuadLayersTest, WarningSquareIsScaledByTheCameraAngles) {
  auto layer = std::make_shared<WarningImageLayer>(context);
  state.tooFast = true;
  state.textures[PreviewRenderState::kTooFast].texture =
      testsupport::solidTexture(context, 255, 0, 0);
  // tan(30) / tan(45): the square narrows to 0.173 of the half-width.
  state.horizontalFieldOfView = 90;
  layer->update(state);
  layer->render();
  // The half-height keeps its 0.3, or 15 pixels. The half-width becomes 0.3 * 0.577 = 0.173, about
  // 8.7 pixels, so the right edge falls near 58.7: column 58 is lit and column 60 is clear.
  EXPECT_EQ(readPixel(50, 64), kRed);
  EXPECT_EQ(readPixel(58, 50), kRed);
  EXPECT_EQ(readPixel(60, 50), kClear);
}

TEST_F(QuadLayersTest, CameraImageFormatSwitchBuildsANewShader) {
  auto layer = std::make_shared<CameraImageLayer>(context);
  state.textures[PreviewRenderState::kCamera].texture =
      testsupport::solidTexture(context, 0, 0, 255);
  layer->update(state);
  // The cast gives null for any other shader type, hence the assertion before format() is called.
  auto* first = dynamic_cast<CameraTextureShader*>(layer->getMaterial()->getShader());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->format(), 0);
  layer->render();
  // Opposite corners are read because the camera image has to fill the whole target.
  EXPECT_EQ(readPixel(0, 0), kBlue);
  EXPECT_EQ(readPixel(99, 99), kBlue);

  // Same format, new texture: same shader.
  state.textures[PreviewRenderState::kCamera].texture =
      testsupport::solidTexture(context, 0, 255, 0);
  layer->update(state);
  EXPECT_EQ(layer->getMaterial()->getShader(), first);
  layer->render();
  EXPECT_EQ(readPixel(50, 50), kGreen);

  // Format and texture change together: format 1 samples two planes, so it is paired with the
  // two-sampler texture.
  state.textures[PreviewRenderState::kCamera].format = 1;
  state.textures[PreviewRenderState::kCamera].texture =
      std::make_shared<testsupport::TwoPlaneTexture>(
          context, testsupport::uploadTexture(context, GL_LUMINANCE_ALPHA, 1, 1, {128, 128}),
          testsupport::uploadTexture(context, GL_LUMINANCE_ALPHA, 1, 1, {128, 128}));
  layer->update(state);
  auto* second = dynamic_cast<CameraTextureShader*>(layer->getMaterial()->getShader());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->format(), 1);
  GlRecorder recorder;
  layer->render();
  // The recorder starts after update, so these compilations happen in render. At least two are
  // expected, a vertex and a fragment shader.
  EXPECT_GE(recorder.count("glCompileShader"), 2u);
  // A chroma of 128 is neutral and adds no colour, so the luminance of 128 comes out as plain
  // grey.
  EXPECT_TRUE(readPixel(50, 50).near(Rgba{128, 128, 128, 255}, 1)) << readPixel(50, 50);
}

}  // namespace
}  // namespace immersive::preview
