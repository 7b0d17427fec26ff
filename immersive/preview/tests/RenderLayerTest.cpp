// The layer base on the real GL ES 2.0 context: the update protocol does each kind of work only
// when flagged, the draw, the texture-ready uniform, and the shared geometry and shader helpers.
#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "immersive/preview/PreviewNames.h"
#include "immersive/preview/RenderLayer.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace immersive::preview {
namespace {

using plimo::renderer::CustomTextureShader;
using plimo::renderer::Material;
using plimo::renderer::RenderData;
using plimo::renderer::TextureShader;
using ::testsupport::GlRecorder;
using ::testsupport::OffscreenTarget;
using ::testsupport::readPixel;
using ::testsupport::Rgba;

// setUniforms supplies the identity, which makes the positions clip coordinates. GL starts
// uniforms at zero, so without that call each vertex would collapse and nothing would be drawn.
constexpr char kVertex[] =
    "attribute vec3 a_Position;\n"
    "uniform mat4 u_MVMatrix;\n"
    "void main() { gl_Position = u_MVMatrix * vec4(a_Position, 1.0); }\n";
// Red when a texture is ready, blue otherwise.
constexpr char kReadyFragment[] =
    "precision mediump float;\n"
    "uniform int u_TextureReady;\n"
    "void main() { gl_FragColor = u_TextureReady == 1 ? vec4(1.0, 0.0, 0.0, 1.0)"
    " : vec4(0.0, 0.0, 1.0, 1.0); }\n";

// A layer with a full-target quad (or a given primitive kind) that counts its hooks.
class CountingLayer : public RenderLayer {
 public:
  // Kind 0 keeps the render data the base already has. Any other kind replaces it before the first
  // update, so the geometry is built into the replacement.
  CountingLayer(plimo::renderer::RenderContext& context, std::string fragment, int kind = 0)
      : RenderLayer(context), fragment_(std::move(fragment)) {
    if (kind != 0) setRenderData(makeRenderData(context, kind));
  }

  // Each counter rises by one per hook call, so a test can tell which kinds of work an update did.
  int shaders = 0, uniforms = 0, geometries = 0, adjusts = 0;
  bool flagUniformsOnTilt = false;
  using RenderLayer::setLayerTexture;

 protected:
  std::shared_ptr<TextureShader> createShader() override {
    ++shaders;
    return std::make_shared<CustomTextureShader>(getContext().logger, kVertex, fragment_);
  }
  // storedState() still holds the previous update's state while this runs, which is what makes the
  // comparison meaningful. The flag raised here takes effect in the same update, which then calls
  // setUniforms.
  PreviewRenderState adjustState(PreviewRenderState state) override {
    ++adjusts;
    if (flagUniformsOnTilt && state.tiltAngle != storedState().tiltAngle) markUniformsDirty();
    return state;
  }
  void setUniforms(const std::shared_ptr<Material>& material) override {
    ++uniforms;
    material->setUniformMatrix(names::kMVMatrix, glm::mat4(1.0f));
  }
  // The quad is written as separate triangles, so its six indices suit kinds that are drawn as
  // GL_TRIANGLES.
  void buildGeometry(const std::shared_ptr<RenderData>& data) override {
    ++geometries;
    LayerGeometry geometry;
    appendQuad(geometry.positions, geometry.texCoords, geometry.indices, -1, 1, -1, 1);
    geometry.writeTo(*data);
  }

 private:
  std::string fragment_;
};

// A layer that keeps the base's createShader.
class BareLayer : public RenderLayer {
 public:
  using RenderLayer::RenderLayer;
};

// The target is only 8 by 8, with pixel (4, 4) next to the middle. Each test makes its own state,
// so nothing but the target is shared between the fixture and the tests.
class RenderLayerTest : public ::testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    target = std::make_unique<OffscreenTarget>(8, 8);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    target.reset();
    RendererTest::TearDown();
  }
  std::unique_ptr<OffscreenTarget> target;
};

TEST_F(RenderLayerTest, SecondUpdateWithSameStateDoesNoWork) {
  auto layer = std::make_shared<CountingLayer>(context, makeColorFragmentShader(0, 1, 0, 1));
  PreviewRenderState state;
  layer->update(state);
  EXPECT_EQ(layer->shaders, 1);
  EXPECT_EQ(layer->uniforms, 1);
  EXPECT_EQ(layer->geometries, 1);
  // The flag is down before the first draw, so the geometry upload belongs to update and not to
  // render.
  EXPECT_FALSE(layer->getRenderData()->dirty);
  layer->render();
  EXPECT_EQ(readPixel(4, 4), (Rgba{0, 255, 0, 255}));

  GlRecorder recorder;
  // Two independent measures are compared: the context's own call counter and the recorder. Both
  // have to show that the repeated update reached GL not once.
  const int32_t before = glContext.glCallCount;
  layer->update(state);
  EXPECT_EQ(glContext.glCallCount, before);
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_EQ(layer->shaders, 1);
  EXPECT_EQ(layer->uniforms, 1);
  EXPECT_EQ(layer->geometries, 1);
  // This hook runs on every update, even an idle one, because it is where a layer decides what has
  // to be redone.
  EXPECT_EQ(layer->adjusts, 2);

  // Drawing again after that update compiles nothing and uploads no geometry.
  layer->render();
  EXPECT_EQ(recorder.count("glCompileShader"), 0u);
  EXPECT_EQ(recorder.count("glBufferData"), 0u);
  EXPECT_EQ(recorder.count("glBufferSubData"), 0u);
  // The recorder was empty until this render, so the counts are those of a single draw.
  EXPECT_EQ(recorder.count("glDrawElements"), 1u);
  EXPECT_EQ(recorder.count("glFlush"), 1u);
}

TEST_F(RenderLayerTest, AdjustStateDecidesWhatIsRedone) {
  auto layer = std::make_shared<CountingLayer>(context, makeColorFragmentShader(0, 1, 0, 1));
  layer->flagUniformsOnTilt = true;
  PreviewRenderState state;
  layer->update(state);
  // Only the tilt differs, so the second update redoes the uniforms alone. By the third update the
  // stored tilt is 5 as well, the comparison finds no change and the count stays at 2.
  state.tiltAngle = 5;
  layer->update(state);
  EXPECT_EQ(layer->uniforms, 2);
  EXPECT_EQ(layer->storedState().tiltAngle, 5);
  layer->update(state);
  EXPECT_EQ(layer->uniforms, 2);
  EXPECT_EQ(layer->shaders, 1);
  EXPECT_EQ(layer->geometries, 1);
}

TEST_F(RenderLayerTest, PrimitiveKindsChooseTheDrawMode) {
  // Kinds 7 and -1 have no mode of their own and fall back to separate triangles.
  const struct {
    int kind;
    GLenum mode;
  } cases[] = {{0, GL_TRIANGLES}, {1, GL_TRIANGLE_STRIP}, {2, GL_TRIANGLE_FAN},
               {3, GL_LINES},     {7, GL_TRIANGLES},      {-1, GL_TRIANGLES}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(glModeOfPrimitiveKind(c.kind), c.mode);
  }
  // An unlisted kind is also taken through a real draw, to show that render uses the same
  // fallback. The six indices are the quad's two triangles.
  auto layer = std::make_shared<CountingLayer>(context, makeColorFragmentShader(1, 1, 0, 1), 7);
  layer->update(PreviewRenderState());
  GlRecorder recorder;
  layer->render();
  auto draws = recorder.callsOf("glDrawElements");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].intArg(0), GL_TRIANGLES);
  EXPECT_EQ(draws[0].intArg(1), 6);
  // The two triangles cover the whole target, corners included.
  EXPECT_EQ(readPixel(0, 0), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(readPixel(7, 7), (Rgba{255, 255, 0, 255}));
}

TEST_F(RenderLayerTest, RenderLeavesBuffersUnboundAndDrawsBlended) {
  auto layer = std::make_shared<CountingLayer>(context, makeColorFragmentShader(1, 0, 0, 0.5f));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  layer->update(PreviewRenderState());
  layer->render();
  // Starting from -1 keeps a query that writes nothing from passing as an unbound buffer.
  GLint arrayBuffer = -1, elementBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(elementBuffer, 0);
  // Source alpha blending over the blue clear.
  EXPECT_TRUE(readPixel(4, 4).near(Rgba{128, 0, 128, 191}, 2)) << readPixel(4, 4);
}

TEST_F(RenderLayerTest, TextureReadyFollowsTheSlot) {
  auto layer = std::make_shared<CountingLayer>(context, kReadyFragment);
  layer->update(PreviewRenderState());
  {
    // An empty texture into an empty slot sets nothing.
    layer->setLayerTexture(0, nullptr);
    GlRecorder recorder;
    layer->render();
    // No integer uniform is sent, so u_TextureReady keeps GL's initial 0 and the shader paints
    // blue.
    EXPECT_EQ(recorder.count("glUniform1i"), 0u);
    EXPECT_EQ(readPixel(4, 4), (Rgba{0, 0, 255, 255}));
  }
  auto texture = testsupport::solidTexture(context, 9, 9, 9);
  layer->setLayerTexture(0, texture);
  EXPECT_EQ(layer->getMaterial()->getSamplerTexture(0), texture);
  layer->render();
  EXPECT_EQ(readPixel(4, 4), (Rgba{255, 0, 0, 255}));
  // Another texture into a full slot keeps it ready.
  layer->setLayerTexture(0, testsupport::solidTexture(context, 1, 1, 1));
  layer->render();
  EXPECT_EQ(readPixel(4, 4), (Rgba{255, 0, 0, 255}));
  // A program keeps its uniform values between draws, so emptying the slot has to send 0 again;
  // otherwise the quad would stay red. No clear is needed in this test because each draw is opaque
  // and covers the target.
  layer->setLayerTexture(0, nullptr);
  layer->render();
  EXPECT_EQ(readPixel(4, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(layer->getMaterial()->getSamplerTexture(0), nullptr);
}

// The second attempt matters: a failed creation must leave the shader still to be made, so the
// next update throws again instead of going on without one.
TEST_F(RenderLayerTest, BaseCreateShaderThrowsOnEveryUpdate) {
  auto layer = std::make_shared<BareLayer>(context);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      layer->update(PreviewRenderState());
      // FAIL returns from the test, so this line ends it at once if no exception comes.
      FAIL() << "update succeeded";
    } catch (const plimo::InvariantException& error) {
      EXPECT_STREQ(error.what(), "createShader() should be overriden");
    }
  }
}

// Plain TEST is used because the helpers compute on values only and need no GL context.
TEST(RenderLayerHelpers, PreviewProjectionIsThePerspectiveOfTheCamera) {
  const struct {
    float fov;
    int width, height;
  } cases[] = {{60, 1080, 1920}, {45, 640, 480}, {90, 100, 100}};
  for (const auto& c : cases) {
    PreviewRenderState state;
    state.verticalFieldOfView = c.fov;
    state.viewportWidth = c.width;
    state.viewportHeight = c.height;
    // The cast keeps the aspect from being an integer division, which would turn 1080 / 1920 into
    // 0.
    const glm::mat4 expected =
        glm::perspective(glm::radians(c.fov), static_cast<float>(c.width) / c.height, 0.01f, 10.0f);
    const glm::mat4 actual = previewProjection(state);
    for (int col = 0; col < 4; ++col) {
      for (int row = 0; row < 4; ++row) {
        // The tolerance grows with the expected entry, and the small constant covers the entries
        // that are zero.
        EXPECT_NEAR(actual[col][row], expected[col][row],
                    1e-5f * std::abs(expected[col][row]) + 1e-7f)
            << c.fov << " (" << col << ", " << row << ")";
      }
    }
    // With near 0.01 and far 10 these are -(10.01 / 9.99) and -(2 * 10 * 0.01 / 9.99). They depend
    // on neither angle nor aspect, so the same values hold in every case, and they are compared
    // exactly.
    EXPECT_EQ(actual[2][2], -1.002002f);
    EXPECT_EQ(actual[3][2], -0.02002002f);
  }
}

// The distance is half the size over the tangent of half the angle: for 90 degrees and size 2 that
// is 1 / tan(45) = 1. An angle or size that is zero, negative or NaN gives NaN.
TEST(RenderLayerHelpers, PlaneDistance) {
  const struct {
    float angle, size;
    bool isNan;
    float expected;
  } cases[] = {
      {60, 1, false, 0.8660254f}, {90, 2, false, 1.0f}, {0, 1, true, 0},   {-10, 1, true, 0},
      {60, 0, true, 0},           {60, -1, true, 0},    {NAN, 1, true, 0}, {60, NAN, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.angle << " " << c.size);
    const float d = planeDistance(c.angle, c.size);
    // NaN compares unequal even to itself, so it needs its own test; the expected column is not
    // read for those rows.
    if (c.isNan) {
      EXPECT_TRUE(std::isnan(d)) << d;
    } else {
      EXPECT_NEAR(d, c.expected, 1e-6f);
    }
  }
}

TEST(RenderLayerHelpers, CameraAnglesPreferTheSettings) {
  PreviewRenderState state;
  state.verticalFieldOfView = 60;
  state.horizontalFieldOfView = 45;
  EXPECT_EQ(cameraVerticalAngle(state), 60);
  EXPECT_EQ(cameraHorizontalAngle(state), 45);
  state.settings.cameraVerticalFieldOfView = 70;
  state.settings.cameraHorizontalFieldOfView = 50;
  EXPECT_EQ(cameraVerticalAngle(state), 70);
  EXPECT_EQ(cameraHorizontalAngle(state), 50);
  // Only a positive setting wins. A negative one counts as not given, and the state's 60 is used
  // again.
  state.settings.cameraVerticalFieldOfView = -1;
  EXPECT_EQ(cameraVerticalAngle(state), 60);
}

TEST(RenderLayerHelpers, FanAndQuadIndices) {
  std::vector<uint16_t> indices;
  // The arguments are the first vertex and the vertex count. A fan of n vertices makes n - 2
  // triangles that share the first: 4 vertices from 4 give (4, 5, 6) and (4, 6, 7), and 2 vertices
  // give none.
  appendFanIndices(indices, 4, 4);
  EXPECT_EQ(indices, (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
  indices.clear();
  appendFanIndices(indices, 0, 2);
  EXPECT_TRUE(indices.empty());

  // One vertex is already present, so the quad's indices must start at 1. The existing entries
  // have to stay in front untouched, since layers append several shapes to the same lists.
  std::vector<float> positions{9, 9, 9}, texCoords{9, 9};
  indices.clear();
  appendQuad(positions, texCoords, indices, -0.5f, 0.5f, -1, 1);
  EXPECT_EQ(positions,
            (std::vector<float>{9, 9, 9, -0.5f, -1, 0, 0.5f, -1, 0, 0.5f, 1, 0, -0.5f, 1, 0}));
  EXPECT_EQ(texCoords, (std::vector<float>{9, 9, 0, 0, 1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(indices, (std::vector<uint16_t>{1, 2, 3, 1, 3, 4}));
}

TEST(RenderLayerHelpers, ColorFragmentShaderText) {
  // Numbers must come out in short form, 0.6 and not a longer expansion of the float. A whole
  // number is printed without a decimal point, which GLSL accepts inside a vec4 constructor.
  const std::string source = makeColorFragmentShader(0.6f, 0.7f, 1.0f, 0.8f);
  EXPECT_NE(source.find("gl_FragColor = vec4(0.6, 0.7, 1, 0.8);\n"), std::string::npos) << source;
  EXPECT_NE(source.find("precision mediump float;\n"), std::string::npos);
  EXPECT_NE(source.find("void main() {\n"), std::string::npos);
  EXPECT_EQ(source.back(), '\n');
  EXPECT_NE(makeColorFragmentShader(0, 0.5f, 1, 1).find("vec4(0, 0.5, 1, 1);"), std::string::npos);
}

// Other tests build on these values without setting them. The default globe distance of 3 plus the
// radius of 1 gives the 4 units used in the globe's pixel sums, and double-sided drawing is the
// default that the globe layer turns off.
TEST(RenderLayerHelpers, PreviewStateDefaults) {
  PreviewRenderState state;
  EXPECT_TRUE(state.renderParams.doubleSided);
  EXPECT_FALSE(state.renderParams.depthTest);
  EXPECT_TRUE(state.renderParams.depthWrite);
  EXPECT_EQ(state.renderParams.alpha, 1.0f);
  EXPECT_EQ(state.attitude[3], 1.0f);
  EXPECT_EQ(state.settings.globeDistance, 3.0);
  EXPECT_EQ(state.settings.panoramaTextureSize, 2048.0f);
  EXPECT_EQ(state.settings.accumulateEvery, 1);
  EXPECT_TRUE(state.settings.sphericalProjection);
}

}  // namespace
}  // namespace immersive::preview
