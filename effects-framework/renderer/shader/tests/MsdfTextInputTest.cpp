// The distance-field text input composed without GL: the coverage formula chosen from the
// context's cached extension string, the wiring of the atlas slot, and broken preconditions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "effects-framework/renderer/shader/MsdfShader.h"
#include "effects-framework/renderer/shader/MsdfTextInput.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::renderer {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Text composition is checked by searching the generated sources for formulas and names. This
// function builds the pair of stage components for a sampler slot, compose() installs it with the
// text input, and the tests vary the extension string or leave the slot empty.
std::shared_ptr<ShaderComponents> samplingSet() {
  auto set = std::make_shared<ShaderComponents>();
  set->setStageComponent(kVertexStage, std::make_shared<TexCoordTransformer>());
  set->setStageComponent(kFragmentStage, std::make_shared<TextureSampler>());
  return set;
}

// The text input is told to use slot 3, the same slot that is filled here; with atlas false it
// finds that slot without components.
std::pair<std::string, std::string> compose(plimo::gl::GlContext& gl, bool atlas = true) {
  TextureShader shader;
  if (atlas) {
    shader.setSamplerEnabled(3, true);
    shader.setSamplerComponents(3, samplingSet());
    shader.setSamplerTextureUnits(3, {3});
  }
  shader.setVariable("AlphaTest", std::make_shared<MsdfTextInput>(&gl, 3));
  return shader.composeShaderCode();
}

TEST(MsdfTextInputTest, DerivativesGiveTheScreenSpaceEdge) {
  plimo::gl::GlContext gl;
  gl.extensions = "GL_EXT_a GL_OES_standard_derivatives GL_EXT_b";
  const auto [vertex, fragment] = compose(gl);
  SCOPED_TRACE(fragment);
  // GLSL wants extension directives ahead of other code, so the line must come first, before the
  // precision statement.
  EXPECT_EQ(fragment.find("#extension GL_OES_standard_derivatives : enable\n"), 0u);
  EXPECT_LT(fragment.find("#extension"), fragment.find("precision"));
  // Dividing by fwidth turns the distance into pixels: coverage is 0.5 on the edge and reaches 0
  // or 1 half a pixel to either side.
  EXPECT_THAT(fragment, HasSubstr("return clamp(sigDist/fwidth(sigDist) + 0.5, 0.0, 1.0);"));
  EXPECT_THAT(fragment, HasSubstr("* msdf("));
  EXPECT_THAT(fragment, HasSubstr("texture2D(u_Texture3, v_TexCoords3)"));
  // The zero-threshold test after the coverage.
  EXPECT_THAT(fragment, HasSubstr(".a > 0.00) { "));
  EXPECT_THAT(vertex, HasSubstr("attribute vec2 a_TexCoords3;"));
}

TEST(MsdfTextInputTest, WithoutDerivativesAFixedEdgeWidth) {
  plimo::gl::GlContext gl;
  gl.extensions = "GL_EXT_other";
  const auto [vertex, fragment] = compose(gl);
  EXPECT_THAT(fragment, Not(HasSubstr("#extension")));
  // The ramp has a fixed width in distance units: 0.05 gives 0.05 * 6 + 0.5 = 0.8, and it
  // saturates at about 0.083 either side of the edge.
  EXPECT_THAT(fragment, HasSubstr("return clamp(sigDist * 6.0 + 0.5, 0.0, 1.0);"));
  EXPECT_EQ(gl.glCallCount, 0);
}

TEST(MsdfTextInputTest, AnAtlasSlotWithoutColourIsReportedAndNothingIsWired) {
  plimo::gl::GlContext gl;
  gl.extensions = "";
  // The recorder has to exist before compose() runs to count its report. Composition still returns
  // both sources.
  testsupport::SoftErrorRecorder softErrors;
  const auto [vertex, fragment] = compose(gl, false);
  EXPECT_EQ(softErrors.count(), 1u);
  EXPECT_THAT(fragment, Not(HasSubstr("msdf(")));
}

TEST(MsdfShaderTest, TextsOfTheComponent) {
  MsdfShader shader(false);
  EXPECT_EQ(shader.getExtensionCode(), "");
  EXPECT_EQ(shader.getPreambleCode(), "");
  EXPECT_THAT(shader.getFunctionCode(), HasSubstr("float msdf(vec4 sample) {"));
  // This is the median of three channels: for 0.2, 0.7 and 0.6 it is max(0.2, min(0.7, 0.6)) =
  // 0.6, and subtracting 0.5 leaves 0.1.
  EXPECT_THAT(
      shader.getFunctionCode(),
      HasSubstr("max(min(sample.r, sample.g), min(max(sample.r, sample.g), sample.b)) - 0.5"));
  EXPECT_EQ(shader.getName(), "MsdfShader");
}

}  // namespace
}  // namespace plimo::renderer
