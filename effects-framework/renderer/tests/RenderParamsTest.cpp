// Per-draw GL state on the real GL ES 2.0 context: what applying and restoring render parameters
// leaves in GL, and which calls the state cache filters out.
#include <gtest/gtest.h>

#include "effects-framework/renderer/RenderParams.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

class RenderParamsTest : public testsupport::RendererTest {
 protected:
  static GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
  }
  static bool depthMask() {
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    return mask == GL_TRUE;
  }
};

TEST_F(RenderParamsTest, ApplyAndRestoreLeaveTheDepthAndCullState) {
  RenderParams params;
  params.depthTest = true;
  params.depthWrite = false;
  params.doubleSided = false;
  params.cullFace = 1;
  params.applyGlState(glContext);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
  EXPECT_FALSE(depthMask());
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_FRONT);

  params.restoreGlState(glContext);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(depthMask());
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "culling is left as it is";

  // The defaults: no depth test, depth writes, no culling, back faces selected.
  const RenderParams defaults;
  defaults.applyGlState(glContext);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(depthMask());
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
  defaults.restoreGlState(glContext);
}

TEST_F(RenderParamsTest, CapabilitiesGoThroughTheCacheAndTheRestIsSetEveryTime) {
  RenderParams params;
  params.depthTest = true;
  params.doubleSided = false;
  params.cullFace = 7;
  params.applyGlState(glContext);
  testsupport::GlRecorder recorder;
  params.applyGlState(glContext);
  // Unchanged capabilities make no call; an unknown cull face value makes none either.
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glDepthFunc", "glDepthMask"}));

  recorder.clear();
  params.restoreGlState(glContext);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glDisable"}));
  EXPECT_EQ(recorder.calls()[0].intArg(0), GL_DEPTH_TEST);
  RenderParams{}.applyGlState(glContext);
}

}  // namespace
}  // namespace plimo::renderer
