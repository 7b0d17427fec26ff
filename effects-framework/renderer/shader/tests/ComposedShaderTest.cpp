// A texture-sampling shader composed from components (slot 0: a texture-coordinate transformer
// and a sampler) compiles, links and draws on the real GL ES 2.0 context; the text has the
// expected structure.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"

namespace plimo::renderer {
namespace {

using testsupport::composeTexturedShader;
using testsupport::readPixel;
using testsupport::Rgba;

// Advances one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Pairs the coordinate transform in the vertex stage with the given sampler in the fragment stage,
// which is the set a single slot needs.
std::shared_ptr<ShaderComponents> samplingSet(ShaderComponentPtr sampler) {
  auto set = std::make_shared<ShaderComponents>();
  set->setStageComponent(kVertexStage, std::make_shared<TexCoordTransformer>());
  set->setStageComponent(kFragmentStage, std::move(sampler));
  return set;
}

// Adds a link check on the fixture's GL context, so a test can confirm that the driver accepts the
// text it has just inspected.
class ComposedShaderTest : public testsupport::RendererTest {
 protected:
  bool links(const testsupport::ComposedShader& shader) {
    ShaderProgram program(context, makeVertexShader(context, shader.vertex),
                          makeFragmentShader(context, shader.fragment));
    // ADD_FAILURE does not stop the test, so every logged report is shown before the link result
    // is returned.
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    return program.isLinked();
  }
};

// Checks the text piece by piece, then links it. The 0 is the texture unit, and the alpha tester
// is an additional colour component.
TEST_F(ComposedShaderTest, TextureSamplingShaderHasTheLayoutAndLinks) {
  const auto shader = composeTexturedShader(samplingSet(std::make_shared<TextureSampler>()), {0},
                                            {std::make_shared<AlphaTester>(0.5f)});
  const std::string& vertex = shader.vertex;
  const std::string& fragment = shader.fragment;
  // Prints both sources with any failure below, since a failed find() alone would not show what
  // was generated.
  SCOPED_TRACE(vertex + "----\n" + fragment);
  EXPECT_EQ(vertex.find("precision"), std::string::npos);
  // A count of exactly one catches a missing declaration as well as a repeated one. Including the
  // semicolon keeps suffixed names such as a_TexCoords1 from matching.
  EXPECT_EQ(countOf(vertex, "attribute vec2 a_TexCoords;\n"), 1u);
  EXPECT_EQ(countOf(vertex, "uniform mat4 u_STMatrix;\n"), 1u);
  EXPECT_EQ(countOf(vertex, "varying vec2 v_TexCoords;\n"), 1u);
  EXPECT_EQ(countOf(vertex, "attribute vec4 a_Position;\n"), 1u);
  EXPECT_EQ(countOf(vertex, "uniform mat4 u_MVPMatrix;\n"), 1u);
  // The four-component case of TransformVector: the position is multiplied directly, with no
  // vec4() around it and no swizzle after it.
  EXPECT_NE(vertex.find("  gl_Position = (u_MVPMatrix * a_Position);\n"), std::string::npos);
  EXPECT_NE(vertex.find("(u_STMatrix * vec4(a_TexCoords, 0.0, 1.0)).xy;"), std::string::npos);

  // Position 0 means nothing comes before the preamble, as none of these components asks for an
  // extension.
  EXPECT_EQ(fragment.find("precision mediump float;\n#define PLIMO_LOWP lowp\n"
                          "#define PLIMO_MEDIUMP mediump\n#define PLIMO_HIGHP highp\n\n"),
            0u);
  EXPECT_EQ(countOf(fragment, "uniform sampler2D u_Texture;\n"), 1u);
  EXPECT_EQ(countOf(fragment, "varying vec2 v_TexCoords;\n"), 1u);
  EXPECT_NE(fragment.find("= texture2D(u_Texture, v_TexCoords);"), std::string::npos);
  // The alpha test: a two-decimal constant and doubled braces become single ones.
  EXPECT_NE(fragment.find(".a > 0.50) { "), std::string::npos);
  // The template has no line break after "discard;", so this also pins how statements are split
  // when main is written out.
  EXPECT_NE(fragment.find("} else {discard;\n"), std::string::npos);
  EXPECT_NE(fragment.find("gl_FragColor = var"), std::string::npos);
  // Locals are declared once each, inside main, numbered from 0 in each stage.
  const size_t mainAt = fragment.find("void main() {\n");
  // If var0 were missing, find() would return npos and this comparison would fail. A missing
  // texture2D would slip through here, but the check for the full sampling statement above covers
  // it.
  EXPECT_LT(fragment.find("  vec4 var0;\n"), fragment.find("= texture2D"));
  EXPECT_GT(fragment.find("  vec4 var0;\n"), mainAt);
  EXPECT_EQ(countOf(fragment, "vec4 var0;"), 1u);
  EXPECT_TRUE(links(shader));
}

// Draws a four-colour texture and reads back one pixel per texel, which checks orientation and
// channel order as well as sampling.
TEST_F(ComposedShaderTest, ComposedShaderDrawsTheTexture) {
  // 2 x 2: bottom row red, green; top row blue, white.
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  Texture texture(context);
  InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 2, 2, pixels,
                                     false);
  storage.loadTexture(texture);
  // Nearest filtering keeps neighbouring texels from blending, so exact colours can be compared.
  texture.setFilterMode(GL_NEAREST, GL_NEAREST);
  testsupport::OffscreenTarget target(8, 8);
  // Asserted rather than expected, because the pixels mean nothing if the draw failed. On the 8 x
  // 8 target each texel covers 4 x 4 pixels, so coordinates 1 and 6 fall well inside the lower and
  // upper halves.
  ASSERT_TRUE(testsupport::drawTexturedQuad(context, texture));
  EXPECT_EQ(readPixel(1, 1), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(readPixel(6, 1), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(readPixel(1, 6), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(readPixel(6, 6), (Rgba{255, 255, 255, 255}));
}

TEST_F(ComposedShaderTest, SlotWithoutTextureDrawsTheGreyPlaceholder) {
  const auto shader = composeTexturedShader(nullptr, {});
  // The placeholder is a constant written as literals, so the shader links and has a colour to
  // output without any texture.
  EXPECT_NE(shader.fragment.find("= vec4(0.50, 0.50, 0.50, 1.00);"), std::string::npos);
  EXPECT_TRUE(links(shader));
}

TEST_F(ComposedShaderTest, ExternalSamplerCompilesWithItsExtension) {
  // The shader marks the extension as required, so it cannot compile on a driver that lacks it;
  // the test is skipped there instead of failing.
  if (!testsupport::EglContext::shared().hasExtension("GL_OES_EGL_image_external")) {
    GTEST_SKIP() << "no external images on this GL";
  }
  const auto shader =
      composeTexturedShader(samplingSet(std::make_shared<TextureSamplerExternal>()), {0});
  // Position 0 proves that the extension line precedes the precision statement.
  EXPECT_EQ(shader.fragment.find("#extension GL_OES_EGL_image_external : require\n\n"
                                 "precision mediump float;\n"),
            0u);
  // The uniform's type follows the sampler's port type, while its name depends on the unit alone
  // and so equals that of a 2D texture.
  EXPECT_EQ(countOf(shader.fragment, "uniform samplerExternalOES u_Texture;\n"), 1u);
  EXPECT_TRUE(links(shader));
}

}  // namespace
}  // namespace plimo::renderer
