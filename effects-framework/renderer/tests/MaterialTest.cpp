// Materials on the real GL ES 2.0 context: the default material draws its texture times its
// opacity, the program is rebuilt only when something changed, texture units and blend state
// around a draw, uniform replacement, geometry bindings, builds that fail, and the post-process
// material's uniforms.
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/composer/Exception.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

// A shader whose composition can be made to fail, or replaced by fixed sources.
class ScriptedShader : public TextureShader {
 public:
  // vertex is left empty here, so until a test fills it the shader is composed by TextureShader
  // from these two inputs.
  ScriptedShader() {
    setVariable("base", std::make_shared<AlphaTextureInput>());
    setVariable("AlphaTest", std::make_shared<AlphaTestInput>(0.0f));
  }
  // The throw is checked first, so a test can make a shader fail that already has fixed sources.
  // An empty vertex falls back to the composed code, whatever fragment holds.
  std::pair<std::string, std::string> composeShaderCode() override {
    if (throwOnCompose) throw composer::Exception("composition refused");
    if (!vertex.empty()) return {vertex, fragment};
    return TextureShader::composeShaderCode();
  }

  // Read at each composition, so flipping it changes nothing until the material next builds a
  // program.
  bool throwOnCompose = false;
  std::string vertex;
  std::string fragment;
};

// Hands positions through as clip coordinates, so these shaders need no matrix uniform to fill the
// target with quad().
constexpr char kPassVertex[] =
    "attribute vec4 a_Position;\nvoid main() { gl_Position = a_Position; }\n";
// The colour depends on no texture or uniform, so a red pixel proves that this very program drew.
constexpr char kRedFragment[] =
    "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// Adds to the renderer fixture the texture, the geometry and the draw sequence that the tests
// share. Its teardown also turns shader logs into failures.
class MaterialTest : public testsupport::RendererTest {
 protected:
  std::shared_ptr<Texture> texture(uint8_t r, uint8_t g, uint8_t b) {
    return testsupport::solidTexture(context, r, g, b);
  }

  // A full-target quad with positions and texture coordinates set 0.
  std::shared_ptr<RenderData> quad() {
    // The corners run counter-clockwise from the bottom left, and the two triangles share the edge
    // from corner 0 to corner 2. They do not overlap, so a half-opaque draw blends each pixel
    // once.
    return testsupport::makeGeometry(context, 0, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0},
                                     {0, 1, 2, 0, 2, 3}, 3, true, {0, 0, 1, 0, 1, 1, 0, 1});
  }

  // The per-draw sequence of a shape.
  void draw(Material& material, const std::shared_ptr<RenderData>& data,
            const RenderParams& params = {}) {
    // The program is built or rebuilt in here, so the geometry is bound after it. Unbinding then
    // runs in the opposite order: geometry first, material last.
    material.makeCurrent(params);
    if (data->dirty) testsupport::setupRenderData(*data);
    material.bindRenderData(data, 0);
    data->indexStream->drawElements(GL_TRIANGLES, data->indexCount, GL_UNSIGNED_SHORT, 0);
    // Must name the data that was bound; unbinding data that was not bound throws
    // InvariantException.
    material.unbindRenderData(data);
    material.doneCurrent();
  }

  // A compile or link log fails the test even when its own expectations hold. The builds that fail
  // on purpose in this suite therefore have to fail outside the GLSL compiler and linker.
  void TearDown() override {
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }
};

TEST_F(MaterialTest, DefaultMaterialDrawsItsTextureTimesItsOpacity) {
  testsupport::OffscreenTarget target(4, 4);
  Material material(context);
  // The quad is already in clip space, so the identity matrix leaves it covering the whole target.
  material.setUniformMatrix("u_MVPMatrix", glm::mat4(1.0f));
  material.setSamplerTexture(0, texture(200, 100, 40));
  const auto data = quad();
  draw(material, data);
  ASSERT_TRUE(material.getShaderProgram()->isLinked());
  EXPECT_EQ(readPixel(1, 1), (Rgba{200, 100, 40, 255}));

  // Half opacity blends over black with the default blend mode.
  glClearColor(0, 0, 0, 1);
  // Without this clear the fully opaque first draw would still lie underneath and show through the
  // half-opaque one.
  glClear(GL_COLOR_BUFFER_BIT);
  RenderParams half;
  half.alpha = 0.5f;
  draw(material, data, half);
  const Rgba pixel = readPixel(2, 2);
  // 200 * 0.5 = 100 and 100 * 0.5 = 50. The margin of 2 absorbs rounding, since one half has no
  // exact 8-bit value.
  EXPECT_NEAR(pixel.r, 100, 2);
  EXPECT_NEAR(pixel.g, 50, 2);
}

TEST_F(MaterialTest, TheProgramIsBuiltOnceUntilTheShaderOrATextureChanges) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  material.setSamplerTexture(0, texture(1, 2, 3));
  // No geometry is needed to build a program; making the material current is enough.
  material.makeCurrent({});
  material.doneCurrent();
  ShaderProgram* first = material.getShaderProgram();
  // Created after the first build, so that build's link is not counted.
  testsupport::GlRecorder recorder;
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_EQ(recorder.count("glLinkProgram"), 0u);
  EXPECT_EQ(material.getShaderProgram(), first);
  material.setSamplerTexture(1, texture(4, 5, 6));
  material.makeCurrent({});
  material.doneCurrent();
  // The count runs on from the recorder's creation: 0 for the unchanged pass plus 1 for the
  // texture added in slot 1.
  EXPECT_EQ(recorder.count("glLinkProgram"), 1u);
}

// Past unit 7 too: a sampler left unbound would read unit 0 instead of its own texture.
TEST_F(MaterialTest, TexturesTakeAUnitEachAndDoneCurrentClearsThemDownToZero) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  // Slots 0 to 9 give ten textures, so the last one lands on GL_TEXTURE9.
  for (int slot = 0; slot < 10; ++slot) material.setSamplerTexture(slot, texture(9, 9, 9));
  testsupport::GlRecorder recorder;
  material.makeCurrent({});
  std::vector<int64_t> units;
  for (const auto& call : recorder.callsOf("glActiveTexture")) units.push_back(call.intArg(0));
  // Units are filled in ascending order, which makes the last one selected the highest.
  EXPECT_EQ(units.back(), GL_TEXTURE9);
  EXPECT_EQ(recorder.count("glBindTexture"), 10u);
  // Drops the binds made by makeCurrent, so that what follows sees the calls of doneCurrent alone.
  recorder.clear();
  material.doneCurrent();
  std::vector<int64_t> cleared;
  for (const auto& call : recorder.callsOf("glBindTexture")) cleared.push_back(call.intArg(1));
  // Argument 1 of glBindTexture is the texture name: ten zeros mean one unbinding for each of the
  // ten units.
  EXPECT_EQ(cleared, std::vector<int64_t>(10, 0));
  // Clearing from the top down leaves unit 0 active, which is also the unit GL starts with.
  EXPECT_EQ(recorder.callsOf("glActiveTexture").back().intArg(0), GL_TEXTURE0);
}

TEST_F(MaterialTest, MoreTexturesThanTheContextsUnitsBuildNoProgramAndBindNothing) {
  testsupport::OffscreenTarget target(2, 2);
  const int available = Material::availableTextureUnits(context);
  // GL ES 2.0 promises at least 8 units, so a smaller number would mean that the query itself
  // failed.
  ASSERT_GE(available, 8);
  Material material(context);
  // The loop includes available itself and so fills one slot too many: with 8 units, slots 0 to 8
  // hold nine textures.
  for (int slot = 0; slot <= available; ++slot) material.setSamplerTexture(slot, texture(9, 9, 9));
  testsupport::GlRecorder recorder;
  // No doneCurrent follows, because the refused build has bound no texture that would need
  // clearing.
  material.makeCurrent({});
  EXPECT_EQ(material.getShaderProgram(), nullptr);
  EXPECT_EQ(recorder.count("glBindTexture"), 0u);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_NE(logger.lines[0].text.find("more texture units than the context offers"),
            std::string::npos);
  // One slot fewer fits again.
  material.setSamplerTexture(available, nullptr);
  // Setting null emptied the last slot, so exactly as many textures as units remain. The build is
  // tried again although the previous one was refused.
  material.makeCurrent({});
  EXPECT_NE(material.getShaderProgram(), nullptr);
  material.doneCurrent();
}

TEST_F(MaterialTest, BlendIsOffOnlyForOneAndZero) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  // A copy of the default shader, so the blend mode is the only difference between the two passes.
  auto replace = std::make_shared<TextureShader>(*material.getShader());
  // These factors give source * 1 + destination * 0, which is the plain source colour, so blending
  // can be switched off without changing the result.
  replace->setBlendMode({GL_ONE, GL_ZERO, GL_FUNC_ADD});
  material.setShader(replace);
  testsupport::GlRecorder recorder;
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // With blending off the factors have no effect, so they are not sent to GL either.
  EXPECT_EQ(recorder.count("glBlendFunc"), 0u);
}

// Multiplies the alpha by the float uniform "u_Tint".
struct TintInput : ShaderInput {
  // Hangs an AlphaBlend under the shader's last component. Its factor input is exposed first on
  // that component and then on the fragment component, where the uniform variable is attached to
  // it.
  void apply(TextureShader& shader) override {
    // back() needs at least one component, so this input relies on others having added theirs
    // before it is applied.
    const ShaderComponentPtr last = shader.getComponents().back();
    const auto blend = std::make_shared<AlphaBlend>();
    last->addComponent(blend);
    const auto port = shader.getFragmentComponent()->exposePort(
        last->exposePort(find_value(kFactorPort, *blend, PortList::kInputs, 0)));
    port->setVariable(makeUniformVariable(kFactorPort, "u_Tint", 0));
    // The fragment output is taken from the component that now contains the blend, so the tinted
    // colour is the one written.
    shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
  }
};

TEST_F(MaterialTest, FloatUniformsUpdateInPlaceSoCopiesSeeTheNewValue) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  auto shader = std::make_shared<TextureShader>(*material.getShader());
  shader->setVariable("Tint", std::make_shared<TintInput>());
  material.setShader(shader);
  material.setUniformMatrix("u_MVPMatrix", glm::mat4(1.0f));
  material.setSamplerTexture(0, texture(200, 200, 200));
  material.setUniformFloat("u_Tint", 1.0f);
  // Copied after u_Tint was first set, so both materials share that uniform's entry. The next call
  // changes the value inside it instead of replacing it.
  Material copy(material);
  material.setUniformFloat("u_Tint", 0.5f);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  draw(copy, quad());
  // The copy draws with the 0.5 set on the original: 200 * 0.5 = 100 over black. Its own value of
  // 1.0 would have given 200.
  EXPECT_NEAR(readPixel(1, 1).r, 100, 2);
  // A matrix setter replaces only its own entry: moving the copy's quad away leaves the
  // original drawing.
  copy.setUniformMatrix("u_MVPMatrix", glm::mat4(0.0f));
  glClear(GL_COLOR_BUFFER_BIT);
  // A zero matrix collapses each vertex to the same point, so the quad covers no pixel and the
  // target stays black.
  draw(copy, quad());
  EXPECT_EQ(readPixel(1, 1).r, 0);
  // Needs no clear of its own, because the copy has just left the target black.
  draw(material, quad());
  EXPECT_NEAR(readPixel(1, 1).r, 100, 2);
}

TEST_F(MaterialTest, MissingTextureCoordinateSetsReadSetZero) {
  // Slot 2 reads a_TexCoords2; the quad has set 0 only. Left half red, right half green.
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255};
  auto twoColors = std::make_shared<Texture>(context);
  // The storage describes an image of 2 by 1 RGBA pixels: one red texel on the left, one green on
  // the right.
  InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 2, 1, pixels,
                                     false);
  storage.loadTexture(*twoColors);
  // Nearest filtering keeps the edge between the texels hard. In a target 4 pixels wide, pixel 0
  // samples at 0.125 in the red texel and pixel 3 at 0.875 in the green one.
  twoColors->setFilterMode(GL_NEAREST, GL_NEAREST);
  testsupport::OffscreenTarget target(4, 4);
  Material material(context);
  material.setUniformMatrix("u_MVPMatrix", glm::mat4(1.0f));
  material.setSamplerTexture(2, twoColors);
  draw(material, quad());
  // Coordinates that stayed constant over the quad would give both pixels the same colour, so two
  // different colours prove that set 0 was really read.
  EXPECT_EQ(readPixel(0, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(3, 2), (Rgba{0, 255, 0, 255}));
}

TEST_F(MaterialTest, UnbindingGeometryThatWasNeverBoundThrows) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  const auto data = quad();
  material.makeCurrent({});
  try {
    material.unbindRenderData(data);
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const InvariantException& error) {
    EXPECT_STREQ(error.what(), "cannot unbind non-bound data");
  }
  // The exception leaves the material current, so it still has to be released.
  material.doneCurrent();
}

TEST_F(MaterialTest, AFailedBuildSkipsTheDrawLogsOnceAndIsTriedAgain) {
  testsupport::OffscreenTarget target(2, 2);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  Material material(context);
  auto shader = std::make_shared<ScriptedShader>();
  // Links, but reads an attribute the engine has no stream for.
  shader->vertex = "attribute vec4 a_Unknown;\nvoid main() { gl_Position = a_Unknown; }\n";
  shader->fragment = kRedFragment;
  material.setShader(shader);
  // Three attempts must give a single log line, although the build is tried each time.
  for (int draw = 0; draw < 3; ++draw) {
    material.makeCurrent({});
    EXPECT_EQ(material.getShaderProgram(), nullptr);
  }
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_NE(logger.lines[0].text.find("cannot find attribute"), std::string::npos);
  EXPECT_EQ(logger.lines[0].level, platform::LogLevel::Error);

  // Mended sources build on the next draw, without another call to setShader.
  shader->vertex = kPassVertex;
  // The material holds the same shader object, so the retry composes from the changed sources.
  draw(material, quad());
  ASSERT_NE(material.getShaderProgram(), nullptr);
  EXPECT_EQ(readPixel(1, 1), (Rgba{255, 0, 0, 255}));
}

TEST_F(MaterialTest, AFailedRebuildKeepsThePreviousProgram) {
  testsupport::OffscreenTarget target(2, 2);
  Material material(context);
  auto shader = std::make_shared<ScriptedShader>();
  shader->vertex = kPassVertex;
  shader->fragment = kRedFragment;
  material.setShader(shader);
  const auto data = quad();
  draw(material, data);
  ShaderProgram* first = material.getShaderProgram();
  ASSERT_NE(first, nullptr);

  shader->throwOnCompose = true;
  // After a good build the flag alone would go unnoticed; setting the shader again, even the same
  // one, asks for a rebuild.
  material.setShader(shader);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  draw(material, data);
  draw(material, data);
  EXPECT_EQ(material.getShaderProgram(), first);
  // The target was cleared to black after the first draw, so red here shows that the kept program
  // still draws.
  EXPECT_EQ(readPixel(1, 1), (Rgba{255, 0, 0, 255}));
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_NE(logger.lines[0].text.find("composition refused"), std::string::npos);

  // A successful build ends the failure; the next one is logged again.
  shader->throwOnCompose = false;
  // No setShader is needed here: the failed rebuild is still pending and is retried by this draw.
  draw(material, data);
  shader->throwOnCompose = true;
  // The build before this succeeded, so a new rebuild has to be requested again.
  material.setShader(shader);
  draw(material, data);
  EXPECT_EQ(logger.lines.size(), 2u);
}

TEST_F(MaterialTest, ShaderProcessorMaterialWritesItsOwnUniformsAndIgnoresTextureChanges) {
  testsupport::OffscreenTarget target(2, 2);
  ShaderProcessorMaterial material(context);
  auto shader = std::make_shared<ScriptedShader>();
  shader->vertex = kPassVertex;
  // Each uniform feeds the output colour, because a linker may drop unused ones and their
  // locations would then be -1.
  shader->fragment =
      "precision mediump float;\n"
      "uniform float uTime; uniform float u_Time; uniform vec2 uRenderSize;\n"
      "uniform vec2 uInputImageSize; uniform vec2 uSegmentationMaskSize; uniform int passIndex;\n"
      "uniform float skinSmoothingFactor;\n"
      "uniform bool uCaptureDevicePositionFront; uniform bool uCaptureDevicePositionBack;\n"
      "void main() {\n"
      "  float b = (uCaptureDevicePositionFront ? 1.0 : 0.0) +\n"
      "            (uCaptureDevicePositionBack ? 2.0 : 0.0);\n"
      "  gl_FragColor = vec4(uTime + u_Time + uRenderSize.x + uInputImageSize.y +\n"
      "      uSegmentationMaskSize.x + float(passIndex) + skinSmoothingFactor + b);\n"
      "}\n";
  material.setShader(shader);
  material.setTime(2.5f);
  material.setRenderSize(640, 480);
  material.setInputImageSize(320, 240);
  material.setSegmentationMaskSize(160, 120);
  material.setPassIndex(3);
  material.setSkinSmoothingFactor(0.75f);
  material.setCaptureDevicePosition(1);
  // The values set above are written to the program here, after it has been built.
  material.makeCurrent({});
  const GLuint program = material.getShaderProgram()->getName();
  // Reads one or two floats back from the program; values has room for two, so count must not
  // exceed 2. Starting at -1 keeps a read that wrote nothing from passing for a uniform holding 0.
  const auto readFloats = [&](const char* name, int count) {
    GLfloat values[2] = {-1, -1};
    glGetUniformfv(program, glGetUniformLocation(program, name), values);
    return std::vector<float>(values, values + count);
  };
  const auto readInt = [&](const char* name) {
    GLint value = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name), &value);
    return value;
  };
  EXPECT_EQ(readFloats("uTime", 1), std::vector<float>{2.5f});
  // Linking sets uniforms to 0, and this one stays there: the material writes the time to uTime
  // and leaves u_Time alone.
  EXPECT_EQ(readFloats("u_Time", 1), std::vector<float>{0.0f});
  EXPECT_EQ(readFloats("uRenderSize", 2), (std::vector<float>{640, 480}));
  EXPECT_EQ(readFloats("uInputImageSize", 2), (std::vector<float>{320, 240}));
  EXPECT_EQ(readFloats("uSegmentationMaskSize", 2), (std::vector<float>{160, 120}));
  EXPECT_EQ(readInt("passIndex"), 3);
  EXPECT_EQ(readFloats("skinSmoothingFactor", 1), std::vector<float>{0.75f});
  EXPECT_EQ(readInt("uCaptureDevicePositionFront"), 1);
  EXPECT_EQ(readInt("uCaptureDevicePositionBack"), 0);
  material.doneCurrent();

  // These follow position 1 above, so both flags are seen to rise and fall: front goes 1, 0, 0, 1
  // and back goes 0, 1, 0, 0. A flag that was set but not reset would show.
  for (const auto& [position, front, back] :
       {std::tuple{2, 0, 1}, std::tuple{0, 0, 0}, std::tuple{1, 1, 0}}) {
    material.setCaptureDevicePosition(position);
    material.makeCurrent({});
    EXPECT_EQ(readInt("uCaptureDevicePositionFront"), front) << position;
    EXPECT_EQ(readInt("uCaptureDevicePositionBack"), back) << position;
    material.doneCurrent();
  }

  // A new texture does not rebuild the program: the material does not check samplers.
  testsupport::GlRecorder recorder;
  material.setSamplerTexture(0, texture(1, 2, 3));
  material.makeCurrent({});
  material.doneCurrent();
  EXPECT_EQ(recorder.count("glLinkProgram"), 0u);
}

}  // namespace
}  // namespace plimo::renderer
