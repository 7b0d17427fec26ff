// The full-screen pass shader on the real GL ES 2.0 context: drawn through a material it
// replaces what its target held, whatever the alpha it writes.
#include <gtest/gtest.h>

#include "effects-framework/scene/FullScreenPassShader.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

using namespace plimo::renderer;

// Adds nothing to the base fixture, which supplies the GL context, `context`, `logger` and the
// `shaderLogger` whose reports the test reads.
class FullScreenPassShaderTest : public testsupport::RendererTest {};

TEST_F(FullScreenPassShaderTest, OverwritesItsTargetWithoutBlending) {
  auto shader = std::make_shared<FullScreenPassShader>(
      logger, "attribute vec4 a_Position;\nvoid main() { gl_Position = a_Position; }\n",
      "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.8, 0.2, 0.0, 0.25); }\n");
  // Source factor one, destination factor zero and GL_FUNC_ADD give result = source x 1 + target x
  // 0, so the target's old colour drops out.
  const TextureShader::BlendMode mode = shader->getBlendMode();
  EXPECT_EQ((std::vector<uint32_t>{mode.source, mode.destination, mode.equation}),
            (std::vector<uint32_t>{1, 0, 0x8006}));

  testsupport::OffscreenTarget target(4, 4);
  // Blue is the channel the shader writes as 0. Ordinary alpha blending at 0.25 would leave about
  // 191 of it, so a blended draw cannot pass for a replacing one.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  MeshShape pass(context, Config{});
  pass.setRenderData(testsupport::makeGeometry(context, 0, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0},
                                               {0, 1, 2, 0, 2, 3}, 3, true));
  pass.getMaterial()->setShader(shader);
  const ViewParams view;
  const TransformParams transform;
  const RenderParams params;
  pass.draw(DrawParams(view, transform, params, kMainPass));
  for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
  // 0.8, 0.2 and 0.25 times 255 are 204, 51 and 63.75. The tolerance of 1 absorbs the rounding.
  EXPECT_TRUE(testsupport::readPixel(2, 2).near(testsupport::Rgba{204, 51, 0, 64}, 1))
      << testsupport::readPixel(2, 2);
}

}  // namespace
}  // namespace plimo::scene
