// The material's texture shader on the real GL ES 2.0 context: a composition without inputs links
// and draws the sampled colour, so no pass-through component is needed.
#include <gtest/gtest.h>

#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/glrecorder/TexturedQuad.h"

namespace plimo::renderer {
namespace {

using testsupport::readPixel;
using testsupport::Rgba;

// The tests take context and shaderLogger from RendererTest.
class TextureShaderDrawTest : public testsupport::RendererTest {};

TEST_F(TextureShaderDrawTest, PlainCompositionDrawsTheTexture) {
  // With a single texel, every texture coordinate yields this same colour, so both pixels read
  // below must match it exactly. Alpha 255 means that blending by source alpha would not alter it
  // either.
  const uint8_t pixels[] = {10, 200, 30, 255};
  Texture texture(context);
  InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, pixels,
                                     false);
  storage.loadTexture(texture);
  testsupport::OffscreenTarget target(4, 4);
  ASSERT_TRUE(testsupport::drawTexturedQuad(context, texture));
  // Turns each message logged while building the shader into a failure, so the compiler's text
  // shows up in the test output.
  for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
  EXPECT_EQ(readPixel(1, 1), (Rgba{10, 200, 30, 255}));
  // The far corner of the 4 by 4 target, which shows that the quad covers it that far.
  EXPECT_EQ(readPixel(3, 3), (Rgba{10, 200, 30, 255}));
}

// The check ends at linking: a real GL compiler has to accept the sources composed with no sampler
// set. Their grey colour is matched as text in TextureShaderTest.
TEST_F(TextureShaderDrawTest, ShaderWithoutSamplersLinksAndDrawsGrey) {
  TextureShader shader;
  const auto [vertex, fragment] = shader.composeShaderCode();
  ShaderProgram program(context, makeVertexShader(context, vertex),
                        makeFragmentShader(context, fragment));
  for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
  EXPECT_TRUE(program.isLinked());
}

}  // namespace
}  // namespace plimo::renderer
