// The equirectangular capture layer on the real GL ES 2.0 context: which panorama texels take
// the camera colour (against the same rule computed on the CPU), the capture bounds, the
// projected mode's seam copies, and that texels outside stay as the panorama held them.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "immersive/preview/EquirectCaptureLayer.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace immersive::preview {
namespace {

using plimo::renderer::LayoutField;
using ::testsupport::OffscreenTarget;
using ::testsupport::readPixels;
using ::testsupport::Rgba;

// Paints a two-colour camera frame into a panorama target and compares the result with a second
// calculation of the same mapping on the CPU. In the spherical mode a full-target quad is drawn
// and each texel is kept or coloured; expectedTexel repeats that decision from the layer's own
// focal length, bounds and matrices, so errors in those shared inputs need the separate bounds
// tests. In the projected mode the footprint is geometry, so its vertices are checked directly.
// The left and right halves of the camera frame differ, which makes a mirrored image fail.
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBackground{10, 20, 30, 255};

// kKept means the background has to survive, kLeft and kRight which half of the camera frame is
// seen. kBorderline texels are too near an edge to predict and are left out of the comparison.
enum class Texel { kKept, kLeft, kRight, kBorderline };

// The spherical main of the shader, per texel centre, in double precision.
Texel expectedTexel(const PreviewRenderState& state, int size, int i, int j) {
  // The half moves from the texel's corner to its centre, where a fragment is evaluated. For 256
  // texels, i = 0 gives 0.00195.
  const double ox = (i + 0.5) / size, oy = (j + 0.5) / size;
  const glm::vec4 bounds = EquirectCaptureLayer::foregroundBounds(state);
  const double f = EquirectCaptureLayer::focalLength(state);
  // The middle of the panorama, ox = oy = 0.5, gives phi = pi and theta = pi / 2, hence the
  // direction (0, 0, -f). Row 0 has theta near 0 and points up along +y.
  const double phi = 2 * M_PI * (1 - ox), theta = M_PI * oy;
  const glm::dvec4 direction(std::sin(theta) * -std::sin(phi) * f, std::cos(theta) * f,
                             std::sin(theta) * std::cos(phi) * f, 1.0);
  const glm::dvec4 c = glm::dmat4(EquirectCaptureLayer::cameraProjection(state)) *
                       glm::dmat4(EquirectCaptureLayer::sphericalModelView(state)) * direction;
  // Perspective divide and change of range in one step. The minus sign turns the axes round: a
  // clip coordinate equal to w lands on 0 and one equal to -w on 1.
  const glm::dvec3 t = glm::dvec3(c) / (-2.0 * c.w) + 0.5;
  // About half a texel at size 256. Near an edge the shader's lower precision may decide
  // differently from the doubles here.
  constexpr double kMargin = 2e-3;
  bool borderline = std::abs(t.x - 0.5) < kMargin;
  // Measures the distance to the nearer of 0 and 1 on each axis, depth included. For t = 0.999 it
  // is |0.499 - 0.5| = 0.001, which counts as borderline.
  for (int k = 0; k < 3; ++k)
    borderline = borderline || std::abs(std::abs(t[k] - 0.5) - 0.5) < kMargin;
  for (int k = 0; k < 2; ++k) {
    borderline =
        borderline || std::abs(ox - bounds[k]) < kMargin || std::abs(oy - bounds[2 + k]) < kMargin;
  }
  if (borderline) return Texel::kBorderline;
  // A texel takes paint when it is inside the camera frustum, near and far limits included, and
  // inside the capture area as well. Each comparison is false for NaN, so an undefined projection
  // ends as kKept.
  const bool inside = std::abs(t.x - 0.5) < 0.5 && std::abs(t.y - 0.5) < 0.5 &&
                      std::abs(t.z - 0.5) < 0.5 && ox > bounds[0] && ox < bounds[1] &&
                      oy > bounds[2] && oy < bounds[3];
  if (!inside) return Texel::kKept;
  return t.x < 0.5 ? Texel::kLeft : Texel::kRight;
}

// Returns a copy, so a result taken before an update can be compared with the geometry after it.
std::vector<float> positionsOf(const plimo::renderer::RenderData& data) {
  const auto& bytes = data.vertexStreams.at(LayoutField::kPosition).getData();
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

class EquirectCaptureLayerTest : public ::testsupport::RendererTest {
 protected:
  static constexpr int kSize = 256;

  void SetUp() override {
    RendererTest::SetUp();
    panorama = std::make_unique<OffscreenTarget>(kSize, kSize);
    glViewport(0, 0, kSize, kSize);
    // The clear colour is given as bytes over 255, so that it reads back exactly as kBackground;
    // kept texels are compared without a tolerance.
    glClearColor(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    state.verticalFieldOfView = 60;
    state.horizontalFieldOfView = 60;
    // Left half red, right half green.
    state.textures[PreviewRenderState::kCamera].texture =
        testsupport::uploadTexture(context, GL_RGBA, 2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
  }
  void TearDown() override {
    panorama.reset();
    RendererTest::TearDown();
  }

  // Paints once and compares every texel that is not on an edge with the CPU rule.
  void expectPaintedAsComputed(int atLeast = 1000) {
    auto layer = std::make_shared<EquirectCaptureLayer>(context);
    layer->update(state);
    layer->render();
    // The panorama is the current render target, and sampling a texture while drawing into it is
    // undefined in GL, so slot 1 has to stay empty.
    EXPECT_EQ(layer->getMaterial()->getSamplerTexture(1), nullptr);
    const std::vector<Rgba> pixels = readPixels(0, 0, kSize, kSize);
    int painted = 0, kept = 0, wrong = 0;
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) {
        const Texel expected = expectedTexel(state, kSize, i, j);
        const Rgba pixel = pixels[j * kSize + i];
        if (expected == Texel::kBorderline) continue;
        const Rgba want = expected == Texel::kKept   ? kBackground
                          : expected == Texel::kLeft ? kRed
                                                     : kGreen;
        if (pixel != want) {
          // Reports the first five wrong texels, as a broken mapping could otherwise log tens of
          // thousands. The total is still checked below.
          if (++wrong <= 5) ADD_FAILURE() << "texel " << i << ", " << j << ": " << pixel;
        }
        (expected == Texel::kKept ? kept : painted)++;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Guards against an empty success: without minimum counts, a rule that put nearly everything
    // in one class could pass with little compared.
    EXPECT_GT(painted, atLeast);
    EXPECT_GT(kept, 1000);
  }

  std::unique_ptr<OffscreenTarget> panorama;
  PreviewRenderState state;
};

TEST_F(EquirectCaptureLayerTest, IdentityAttitudePaintsTheFrustumInTheCaptureArea) {
  expectPaintedAsComputed();
}

TEST_F(EquirectCaptureLayerTest, TurnedAttitudeAndWholeSphereCaptureArea) {
  // The bounds become 0 to 1, so the frustum alone decides what is painted. The outermost texel
  // centres, at 0.00195, fall within the margin and are skipped. All the angles are nonzero so
  // that a wrong order or sign of the turns shows up.
  state.settings.captureWidth = 360;
  state.settings.captureHeight = 180;
  state.relativeAngles[0] = 20;
  state.relativeAngles[1] = 100;
  state.relativeAngles[2] = 15;
  state.tiltAngle = 5;
  expectPaintedAsComputed();
}

TEST_F(EquirectCaptureLayerTest, NarrowCaptureAreaClipsThePaint) {
  state.settings.captureWidth = 60;
  state.settings.captureHeight = 30;
  // The area spans a sixth of each axis, about 43 by 43 texels, and just the part of it within the
  // frustum is painted. The usual minimum of 1000 would ask too much.
  expectPaintedAsComputed(100);
}

TEST(EquirectCaptureBounds, ForegroundBoundsOfTheCaptureArea) {
  // Order is x min, x max, y min, y max, each side being 0.5 plus or minus width / 720 or height /
  // 360. For 180 by 110 that is 0.5 - 0.25 and 0.5 - 0.3056. A zero size collapses both sides to
  // 0.5.
  const struct {
    float width, height;
    glm::vec4 bounds;
  } cases[] = {{360, 180, {0, 1, 0, 1}},
               {180, 110, {0.25f, 0.75f, 0.194444f, 0.805556f}},
               {0, 0, {0.5f, 0.5f, 0.5f, 0.5f}}};
  for (const auto& c : cases) {
    PreviewRenderState state;
    state.settings.captureWidth = c.width;
    state.settings.captureHeight = c.height;
    const glm::vec4 b = EquirectCaptureLayer::foregroundBounds(state);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(b[k], c.bounds[k], 1e-6f) << c.width << " " << k;
  }
}

TEST(EquirectCaptureBounds, ZeroFieldOfViewGivesNanFocalLength) {
  PreviewRenderState state;
  // The state is left at its defaults, whose field of view is zero. The NaN is passed on into the
  // projection matrix and is not replaced by a fallback value.
  EXPECT_TRUE(std::isnan(EquirectCaptureLayer::focalLength(state)));
  EXPECT_TRUE(std::isnan(EquirectCaptureLayer::cameraProjection(state)[2][2]));
}

TEST_F(EquirectCaptureLayerTest, ZeroFieldOfViewPaintsNothing) {
  state.verticalFieldOfView = 0;
  state.horizontalFieldOfView = 0;
  auto layer = std::make_shared<EquirectCaptureLayer>(context);
  // A NaN focal length must not stop update or render; the frame goes through and leaves the
  // panorama as it was.
  layer->update(state);
  layer->render();
  for (const Rgba& pixel : readPixels(0, 0, kSize, kSize)) ASSERT_EQ(pixel, kBackground);
}

TEST_F(EquirectCaptureLayerTest, ProjectedModeCopiesTheFootprintAcrossTheSeam) {
  state.settings.sphericalProjection = false;
  const struct {
    float yaw;
    size_t vertices;
    float shift;
  } cases[] = {{0, 4, 0}, {-170, 8, 2}, {200, 8, -2}};
  // The footprint is 60 / 180 = 1/3 wide and moved left by the default 45 degree offset. Yaw 0
  // gives -0.417 to -0.083, which fits. Yaw -170 gives -1.361 to -1.028, past the left side, so a
  // copy 2 to the right shows at 0.639 to 0.972. Yaw 200 ends at 1.028 and gets a copy 2 to the
  // left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw);
    auto layer = std::make_shared<EquirectCaptureLayer>(context);
    PreviewRenderState s = state;
    s.relativeAngles[0] = c.yaw;
    layer->update(s);
    const std::vector<float> p = positionsOf(*layer->getRenderData());
    ASSERT_EQ(p.size(), c.vertices * 3);
    const float w = 60 * 0.0055555557f;
    const float x0 = c.yaw / 180 - w / 2 - 45.0f / 180;
    EXPECT_FLOAT_EQ(p[0], x0);
    EXPECT_FLOAT_EQ(p[3], x0 + w);
    EXPECT_FLOAT_EQ(p[1], 2 * (60 * 0.011111111f / 2 - 0.5f));
    if (c.vertices == 8) {
      // The copy follows the first quad in the same stream, from float 12 on, with the same vertex
      // order and unchanged heights.
      for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(p[12 + v * 3], p[v * 3] + c.shift);
        EXPECT_FLOAT_EQ(p[12 + v * 3 + 1], p[v * 3 + 1]);
      }
    }
    EXPECT_EQ(layer->getRenderData()->indexCount, static_cast<int>(c.vertices / 4 * 6));
  }
}

TEST_F(EquirectCaptureLayerTest, ProjectedModePaintsTheFootprintOnly) {
  state.settings.sphericalProjection = false;
  state.settings.captureHorizontalOffset = 0;
  // Footprint x from -1/6 to 1/6, y from -1/3 to 1/3 in target coordinates.
  auto layer = std::make_shared<EquirectCaptureLayer>(context);
  layer->update(state);
  layer->render();
  const std::vector<Rgba> pixels = readPixels(0, 0, kSize, kSize);
  auto at = [&](int i, int j) { return pixels[j * kSize + i]; };
  // In pixels the footprint runs from 106.7 to 149.3 in x and from 85.3 to 170.7 in y. The colours
  // change at x = 128, so pixel 128, whose centre is 128.5, is already green.
  EXPECT_EQ(at(110, 128), kRed);
  EXPECT_EQ(at(145, 128), kGreen);
  EXPECT_EQ(at(128, 165), kGreen);
  EXPECT_EQ(at(100, 128), kBackground);
  EXPECT_EQ(at(128, 175), kBackground);
  EXPECT_EQ(at(0, 0), kBackground);
}

TEST_F(EquirectCaptureLayerTest, SwitchingTheModeRebuildsEverythingInOneUpdate) {
  auto layer = std::make_shared<EquirectCaptureLayer>(context);
  layer->update(state);
  // This pointer belongs to the material's current shader. It is not used after the next update,
  // which puts another shader in place.
  auto* spherical = dynamic_cast<EquirectCaptureShader*>(layer->getMaterial()->getShader());
  ASSERT_NE(spherical, nullptr);
  EXPECT_TRUE(spherical->sphericalProjection());
  const std::vector<float> quad = positionsOf(*layer->getRenderData());
  EXPECT_EQ(quad, (std::vector<float>{-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0}));

  state.settings.sphericalProjection = false;
  layer->update(state);
  auto* projected = dynamic_cast<EquirectCaptureShader*>(layer->getMaterial()->getShader());
  ASSERT_NE(projected, nullptr);
  EXPECT_FALSE(projected->sphericalProjection());
  EXPECT_NE(positionsOf(*layer->getRenderData()), quad);
  // Turning in the projected mode moves the geometry, not the shader.
  state.relativeAngles[0] = 30;
  const std::vector<float> before = positionsOf(*layer->getRenderData());
  layer->update(state);
  // The same pointer shows that the shader was kept: with the mode unchanged, a turn costs new
  // vertices and no new program.
  EXPECT_EQ(layer->getMaterial()->getShader(), projected);
  EXPECT_NE(positionsOf(*layer->getRenderData()), before);
}

TEST(EquirectCaptureShaderNames, SamplerAndTransformNames) {
  plimo::gl::GlContext gl;
  gl.extensions = "";
  // The panorama's slot follows the camera's. RGB uses one sampler, so the panorama has slot 1;
  // YUV uses two, which moves it to slot 2.
  EquirectCaptureShader rgb(gl, 0, true, false);
  EquirectCaptureShader yuv(gl, 1, true, false);
  const char* rgbNames[] = {"s_Texture", "s_BGTexture", "", ""};
  const char* yuvNames[] = {"s_YTexture", "s_UVTexture", "s_BGTexture", ""};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rgb.getSamplerUniformName(i), rgbNames[i]) << i;
    EXPECT_EQ(yuv.getSamplerUniformName(i), yuvNames[i]) << i;
  }
  EXPECT_EQ(rgb.getSamplerTransformUniformName(0), "u_STMatrix");
  EXPECT_EQ(rgb.getSamplerTransformUniformName(1), "u_SBGTMatrix");
  EXPECT_EQ(rgb.getSamplerTransformUniformName(2), "");
  // Neither mode reads the panorama it draws into.
  for (bool spherical : {true, false}) {
    EquirectCaptureShader shader(gl, 1, spherical, false);
    const std::string fragment = shader.composeShaderCode().second;
    EXPECT_EQ(fragment.find("s_BGTexture"), std::string::npos) << fragment;
    EXPECT_NE(fragment.find("discard"), std::string::npos);
  }
}

}  // namespace
}  // namespace immersive::preview
