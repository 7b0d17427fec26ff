/*
 * Exercises ShaderProgram on a real GL context, from compiling and linking through attribute and
 * uniform lookup to deletion. The fixture's build makes both stages and hands them to the program,
 * and compile errors arrive in shaderLogger. A GlRecorder sees the GL calls made during its
 * lifetime, so where a test creates it decides whether the build is part of what is checked.
 */
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "effects-framework/renderer/gl/GlObject.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

using testsupport::GlRecorder;

constexpr char kVertexSource[] =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoords;\n"
    "attribute vec4 a_Color;\n"  // declared, never used: not active
    "varying vec2 v_TexCoords;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "void main() {\n"
    "  gl_Position = u_MVPMatrix * a_Position;\n"
    "  v_TexCoords = a_TexCoords;\n"
    "}\n";
const std::string kFragmentSource =
    std::string(kFragmentShaderPreamble) +
    "varying vec2 v_TexCoords;\n"
    "uniform PLIMO_HIGHP float u_Alpha;\n"
    "void main() { gl_FragColor = vec4(v_TexCoords, 0.0, u_Alpha); }\n";

class ShaderProgramTest : public testsupport::RendererTest {
 protected:
  // The two stages are function arguments, so the order in which they are made is unspecified. A
  // test that records a build should count calls rather than compare their sequence.
  std::unique_ptr<ShaderProgram> build(const std::string& vertex, const std::string& fragment) {
    return std::make_unique<ShaderProgram>(context, makeVertexShader(context, vertex),
                                           makeFragmentShader(context, fragment));
  }
};

TEST_F(ShaderProgramTest, LinksAndMapsTheEngineAttributes) {
  auto program = build(kVertexSource, kFragmentSource);
  ASSERT_TRUE(program->isLinked());
  EXPECT_TRUE(shaderLogger.reports.empty());
  // Three attributes are declared, but the linker keeps just the two that the shader reads.
  EXPECT_EQ(program->getActiveAttributes().size(), 2u);
  EXPECT_GE(program->getAttribLocation(LayoutField::kPosition), 0);
  EXPECT_GE(program->getAttribLocation(LayoutField::kTexCoords0), 0);
  // The semantic is known to the engine but has no active attribute here, so the answer is -1, as
  // it is for an unknown uniform.
  EXPECT_EQ(program->getAttribLocation(LayoutField::kColor), -1);
  EXPECT_EQ(program->getAttribLocation(LayoutField::kPosition),
            glGetAttribLocation(program->getName(), "a_Position"));
  EXPECT_GE(program->getUniformLocation("u_Alpha"), 0);
  EXPECT_EQ(program->getUniformLocation("u_Missing"), -1);

  GlRecorder recorder;
  program->use();
  // Asked twice on purpose: uniform locations are not remembered, so each lookup shows up as its
  // own GL call below.
  program->getUniformLocation("u_MVPMatrix");
  program->getUniformLocation("u_MVPMatrix");
  program->getAttribLocation(LayoutField::kPosition);  // answered from the map
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glUseProgram", "glGetUniformLocation",
                                                        "glGetUniformLocation"}));
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<GLuint>(current), program->getName());
  // GL only flags a program for deletion while it is current, so it is unbound before it goes out
  // of scope.
  glUseProgram(0);
}

TEST_F(ShaderProgramTest, PositionAliasIsAccepted) {
  auto program =
      build("attribute vec4 position;\nvoid main() { gl_Position = position; }\n",
            std::string(kFragmentShaderPreamble) + "void main() { gl_FragColor = vec4(1.0); }\n");
  ASSERT_TRUE(program->isLinked());
  ASSERT_EQ(program->getActiveAttributes().size(), 1u);
  // The active attribute keeps the name used in the source, although its location is found under
  // the same semantic as a_Position.
  EXPECT_EQ((*program->getActiveAttributes().begin())->name, "position");
  EXPECT_GE(program->getAttribLocation(LayoutField::kPosition), 0);
}

TEST_F(ShaderProgramTest, SyntaxErrorReachesTheSinkAndLeavesAnUnusableProgram) {
  GlRecorder recorder;
  // The missing semicolon after vec4(1.0) is what makes this stage fail to compile.
  auto program = build(kVertexSource, std::string(kFragmentShaderPreamble) +
                                          "void main() { gl_FragColor = vec4(1.0) }\n");
  EXPECT_FALSE(program->isLinked());
  ASSERT_FALSE(shaderLogger.reports.empty());
  EXPECT_EQ(shaderLogger.reports.front().kind, 0);
  EXPECT_NE(shaderLogger.reports.front().message.find("error"), std::string::npos)
      << shaderLogger.reports.front().message;
  for (const auto& report : shaderLogger.reports) EXPECT_EQ(report.kind, 0);
  // The failed stage was deleted at once and never attached.
  EXPECT_EQ(recorder.count("glDeleteShader"), 1u);
  // The single attach belongs to the vertex stage, which compiled.
  EXPECT_EQ(recorder.count("glAttachShader"), 1u);

  recorder.clear();
  // On a program that did not link, use and the uniform lookups return without touching GL. Names
  // that the vertex source does declare give -1 too.
  program->use();
  for (const char* name : {"u_MVPMatrix", "u_Alpha", "anything"}) {
    EXPECT_EQ(program->getUniformLocation(name), -1) << name;
  }
  EXPECT_TRUE(recorder.calls().empty());
}

// The shader has to read a_Tangent, as it does in the sum: an unused attribute would not be
// active, and the program would never have to look it up.
TEST_F(ShaderProgramTest, AttributeOutsideTheTableIsRefused) {
  try {
    build(
        "attribute vec4 a_Position;\nattribute vec4 a_Tangent;\n"
        "void main() { gl_Position = a_Position + a_Tangent; }\n",
        std::string(kFragmentShaderPreamble) + "void main() { gl_FragColor = vec4(1.0); }\n");
    FAIL() << "built";
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "cannot find attribute");
  }
}

TEST_F(ShaderProgramTest, NoContextMeansNoProgram) {
  testsupport::EglContext::shared().release();
  try {
    auto program = build(kVertexSource, kFragmentSource);
    // The shared context must be current again before FAIL, which returns from the test at once.
    // The catch block restores it before its check for the same reason.
    testsupport::EglContext::shared().makeCurrent();
    FAIL() << "built without a context";
  } catch (const InvariantException& e) {
    testsupport::EglContext::shared().makeCurrent();
    EXPECT_STREQ(e.what(),
                 "Couldn't create Shader Program! Please check that there's an active OpenGL "
                 "context");
  }
  // The stages failed too, with an empty log: nothing reached the sink.
  EXPECT_TRUE(shaderLogger.reports.empty());
}

TEST_F(ShaderProgramTest, DestructionDeletesProgramAndStagesOnlyWhenAllowed) {
  auto kept = build(kVertexSource, kFragmentSource);
  auto deleted = build(kVertexSource, kFragmentSource);
  // Read before the reset, because the GL program outlives its owner here and the test has to
  // delete it by name.
  const GLuint keptName = kept->getName();
  GlRecorder recorder;
  gl::GlObject::setAllowGlDestruction(false);
  kept.reset();
  // The switch is static and affects every GL object, so it is turned back on right after the one
  // reset it is meant for.
  gl::GlObject::setAllowGlDestruction(true);
  EXPECT_TRUE(recorder.calls().empty());
  EXPECT_TRUE(glIsProgram(keptName));
  glDeleteProgram(keptName);

  deleted.reset();
  // The stages go first and the program last. GL keeps a shader that is still attached until the
  // program releases it.
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"glDeleteShader", "glDeleteShader", "glDeleteProgram"}));
}

}  // namespace
}  // namespace plimo::renderer
