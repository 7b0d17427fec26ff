/*
 * Prepares a cleared off-screen target and a linked pass-through colour program for each test, on
 * top of the base fixture's context.
 */
#include "testing/glrecorder/VertexColorDrawTest.h"

#include <string>

namespace testsupport {
namespace {

constexpr char kVertexSource[] =
    "attribute vec4 a_Position;\n"
    "attribute vec4 a_Color;\n"
    "varying vec4 v_Color;\n"
    "void main() {\n"
    "  gl_Position = a_Position;\n"
    "  v_Color = a_Color;\n"
    "}\n";
constexpr char kFragmentBody[] =
    "varying vec4 v_Color;\n"
    "void main() { gl_FragColor = v_Color; }\n";

}  // namespace

void VertexColorDrawTest::SetUp() {
  RendererTest::SetUp();
  target = std::make_unique<OffscreenTarget>(kTargetSize, kTargetSize);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  using plimo::renderer::kFragmentShaderPreamble;
  // The preamble goes in front of the fragment body, which declares no float precision of its own.
  program = std::make_unique<plimo::renderer::ShaderProgram>(
      context, plimo::renderer::makeVertexShader(context, kVertexSource),
      plimo::renderer::makeFragmentShader(context,
                                          std::string(kFragmentShaderPreamble) + kFragmentBody));
  ASSERT_TRUE(program->isLinked());
}

void VertexColorDrawTest::TearDown() {
  // The program and target own GL objects, so they must go before the base fixture tears down.
  program.reset();
  target.reset();
  RendererTest::TearDown();
}

}  // namespace testsupport
