// Uniform values checked by drawing with them: each kind drives the colour of a quad.
#include <functional>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/renderer/Uniform.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/DrawRenderData.h"
#include "testing/glrecorder/Geometry.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::GlRecorder;
using testsupport::Rgba;

constexpr char kVertexSource[] =
    "attribute vec4 a_Position;\n"
    "uniform mat4 u_Matrix;\n"
    "void main() { gl_Position = u_Matrix * a_Position; }\n";

// Draws a quad over the left half of an 8 by 8 target and judges uniforms by the pixels.
// Clip-space x from -1 to 0 covers columns 0 to 3, so pixel (2, 4) lies inside the quad and (6, 4)
// outside it.
class UniformTest : public testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    target = std::make_unique<testsupport::OffscreenTarget>(8, 8);
    // The left half of the target.
    quad = testsupport::makeGeometry(context, 0, {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0},
                                     {0, 1, 2, 0, 2, 3}, 3, true);
  }

  // Both objects are dropped while the base fixture is still set up. Left to the destructor, they
  // would go only after the base TearDown has run.
  void TearDown() override {
    quad.reset();
    target.reset();
    RendererTest::TearDown();
  }

  // All programs here share one vertex shader, so each draw also needs u_Matrix. A uniform that
  // was never set is zero, and a zero matrix collapses the quad so that nothing is drawn.
  std::unique_ptr<ShaderProgram> programWith(const std::string& fragmentBody) {
    return std::make_unique<ShaderProgram>(
        context, makeVertexShader(context, kVertexSource),
        makeFragmentShader(context, std::string(kFragmentShaderPreamble) + fragmentBody));
  }

  // Clears, applies the uniforms with the program in use and draws the quad.
  void drawWith(const ShaderProgram& program, std::initializer_list<Uniform*> uniforms) {
    // Transparent black is what untouched pixels read back as, which the tests compare with
    // Rgba{}.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Must come before the uniforms are applied, because glUniform calls write to the program that
    // is current.
    program.use();
    for (Uniform* uniform : uniforms) uniform->apply(program);
    testsupport::drawRenderData(program, *quad);
  }

  std::unique_ptr<testsupport::OffscreenTarget> target;
  std::shared_ptr<RenderData> quad;
};

TEST_F(UniformTest, EveryKindUploadsItsValue) {
  struct Case {
    const char* what;
    const char* fragment;
    // A factory, since each row builds a different Uniform subclass and some rows call set on it
    // before handing it over.
    std::function<std::shared_ptr<Uniform>(RenderContext&)> make;
    // Each channel is the shader output times 255, rounded: 0.25 gives 63.75, stored as 64, and
    // 0.75 gives 191.25, stored as 191.
    Rgba expected;
  };
  const Case cases[] = {
      {"bool true",
       "uniform bool u_Value;\n"
       "void main() { gl_FragColor = u_Value ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, "
       "1.0); }\n",
       [](RenderContext& c) { return std::make_shared<BoolUniform>(c, "u_Value", true); },
       {255, 0, 0, 255}},
      {"bool false",
       "uniform bool u_Value;\n"
       "void main() { gl_FragColor = u_Value ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, "
       "1.0); }\n",
       [](RenderContext& c) { return std::make_shared<BoolUniform>(c, "u_Value", false); },
       {0, 0, 255, 255}},
      {"float",
       "uniform float u_Value;\nvoid main() { gl_FragColor = vec4(u_Value, 0.0, 0.0, 1.0); }\n",
       [](RenderContext& c) { return std::make_shared<FloatUniform>(c, "u_Value", 0.5f); },
       {128, 0, 0, 255}},
      {"float after set",
       "uniform float u_Value;\nvoid main() { gl_FragColor = vec4(0.0, u_Value, 0.0, 1.0); }\n",
       [](RenderContext& c) {
         // The starting value would show as about 230, so reading 64 proves that set replaced it.
         auto uniform = std::make_shared<FloatUniform>(c, "u_Value", 0.9f);
         uniform->set(0.25f);
         return uniform;
       },
       {0, 64, 0, 255}},
      {"vec2",
       "uniform vec2 u_Value;\nvoid main() { gl_FragColor = vec4(u_Value, 0.0, 1.0); }\n",
       [](RenderContext& c) {
         auto uniform = std::make_shared<Vec2Uniform>(c, "u_Value", 0.0f, 0.0f);
         uniform->set(0.25f, 0.75f);
         return uniform;
       },
       {64, 191, 0, 255}},
      {"vec4",
       "uniform vec4 u_Value;\nvoid main() { gl_FragColor = u_Value; }\n",
       [](RenderContext& c) {
         // Starts as opaque white, so every channel has to change. The four distinct values also
         // reveal swapped components.
         auto uniform = std::make_shared<Vec4Uniform>(c, "u_Value", 1.0f, 1.0f, 1.0f, 1.0f);
         uniform->set(0.2f, 0.4f, 0.6f, 0.8f);
         return uniform;
       },
       {51, 102, 153, 204}},
      {"int",
       "uniform int u_Value;\n"
       "void main() { gl_FragColor = vec4(float(u_Value) / 255.0, 0.0, 0.0, 1.0); }\n",
       [](RenderContext& c) { return std::make_shared<IntUniform>(c, "u_Value", 200); },
       {200, 0, 0, 255}},
  };
  // One matrix object serves every case: a uniform is not bound to a program and is applied to
  // whichever one it is given.
  Mat4Uniform identity(context, "u_Matrix", glm::mat4(1.0f));
  for (const Case& c : cases) {
    auto program = programWith(c.fragment);
    ASSERT_TRUE(program->isLinked()) << c.what;
    auto uniform = c.make(context);
    drawWith(*program, {&identity, uniform.get()});
    // The tolerance of 1 allows for rounding. The value 0.5 maps to 127.5, which may be stored as
    // 127 or 128.
    EXPECT_TRUE(testsupport::readPixel(2, 4).near(c.expected, 1))
        << c.what << ": " << testsupport::readPixel(2, 4);
    // The right half must stay clear, which shows that the colour came from the quad and not from
    // the whole target.
    EXPECT_EQ(testsupport::readPixel(6, 4), Rgba{}) << c.what;
  }
}

TEST_F(UniformTest, MatrixGoesColumnMajorAndUntransposed) {
  auto program = programWith("void main() { gl_FragColor = vec4(1.0); }\n");
  // One unit in clip space is half the target, four pixels, so the quad moves from columns 0 to 3
  // over to columns 4 to 7.
  const glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  Mat4Uniform matrix(context, std::string("u_Matrix"), shift);
  GlRecorder recorder;
  drawWith(*program, {&matrix});
  // A transposed upload would leave the quad where it was.
  EXPECT_EQ(testsupport::readPixel(2, 4), Rgba{});
  EXPECT_EQ(testsupport::readPixel(6, 4), (Rgba{255, 255, 255, 255}));
  const auto uploads = recorder.callsOf("glUniformMatrix4fv");
  ASSERT_EQ(uploads.size(), 1u);
  // Argument 1 is the number of matrices and argument 2 the transpose flag, which OpenGL ES 2.0
  // requires to be GL_FALSE.
  EXPECT_EQ(uploads[0].intArg(1), 1);
  EXPECT_EQ(uploads[0].intArg(2), GL_FALSE);
  ASSERT_EQ(uploads[0].values.size(), 16u);
  // In column-major order an element sits at column * 4 + row, so the x translation is at 3 * 4 +
  // 0 = 12. A transposed matrix would have it at index 3.
  EXPECT_EQ(uploads[0].values[12], 1.0f);  // the translation sits in the fourth column
  EXPECT_EQ(uploads[0].values[3], 0.0f);
}

TEST_F(UniformTest, EachApplyQueriesTheLocationAnew) {
  auto program =
      programWith("uniform float u_Value;\nvoid main() { gl_FragColor = vec4(u_Value); }\n");
  // The value 2.5 has an exact binary form, so the recorded argument can be compared for equality.
  FloatUniform value(context, "u_Value", 2.5f);
  FloatUniform missing(context, "u_NotDeclared", 1.0f);
  program->use();
  GlRecorder recorder;
  value.apply(*program);
  value.apply(*program);
  missing.apply(*program);
  // Each apply is a lookup followed by an upload. For the undeclared name the lookup returns -1
  // and the upload is left out, so the fifth call is the last.
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"glGetUniformLocation", "glUniform1f", "glGetUniformLocation",
                                      "glUniform1f", "glGetUniformLocation"}));
  EXPECT_EQ(recorder.calls()[1].floatArg(1), 2.5);
  EXPECT_EQ(recorder.calls()[4].textArg(1), "u_NotDeclared");
  EXPECT_EQ(recorder.calls()[4].result, -1);
}

TEST_F(UniformTest, ProgramThatDidNotLinkGetsNoUpload) {
  auto broken = programWith("void main() { gl_FragColor = vec4(1.0) }\n");
  ASSERT_FALSE(broken->isLinked());
  BoolUniform flag(context, "u_Flag", true);
  FloatUniform alpha(context, "u_Alpha", 1.0f);
  Vec2Uniform size(context, "u_Size", 1.0f, 2.0f);
  Vec4Uniform color(context, "u_Color", 1.0f, 2.0f, 3.0f, 4.0f);
  IntUniform pass(context, "passIndex", 3);
  Mat4Uniform matrix(context, "u_Matrix", glm::mat4(1.0f));
  // Created after the failed build and the constructors, so it sees nothing but the apply calls.
  GlRecorder recorder;
  // The list type is spelled out because the addresses have six different types, from which no
  // common element type can be deduced.
  for (Uniform* uniform :
       std::initializer_list<Uniform*>{&flag, &alpha, &size, &color, &pass, &matrix}) {
    // The program reports every location as -1 without asking GL, so neither a lookup nor an
    // upload is recorded.
    uniform->apply(*broken);
  }
  EXPECT_TRUE(recorder.calls().empty());
}

}  // namespace
}  // namespace plimo::renderer
