/*
 * Checks the GL call layer and the owning wrappers against a real driver, with a GlRecorder
 * listing the calls that were issued. The first tests compare the recorder's list with the
 * context's call counter and with what the state cache lets through. The later ones use scopes to
 * decide when recorders and wrappers are destroyed, then look at which calls that left behind.
 */
#include <gtest/gtest.h>

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/gl/GlObject.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer::gl {
namespace {

using testsupport::GlRecorder;

class GlCallTest : public testsupport::RendererTest {};

TEST_F(GlCallTest, CountsEveryCallAndCallsTheDriver) {
  GlRecorder recorder;
  clearColor(glContext, 0.25f, 0.5f, 0.75f, 1.0f);
  GLint unit = -1;
  activeTexture(glContext, GL_TEXTURE1);
  getIntegerv(glContext, GL_ACTIVE_TEXTURE, &unit);
  activeTexture(glContext, GL_TEXTURE0);
  // unit started at -1, so only a value written by the driver can make this match.
  EXPECT_EQ(unit, GL_TEXTURE1);  // the real driver saw the call
  EXPECT_EQ(glContext.glCallCount, 4);
  // ASSERT stops the test here on a wrong size, before the indexing below could run past the list.
  ASSERT_EQ(recorder.calls().size(), 4u);
  const auto& clear = recorder.calls()[0];
  EXPECT_EQ(clear.name, "glClearColor");
  EXPECT_DOUBLE_EQ(clear.floatArg(0), 0.25);
  EXPECT_DOUBLE_EQ(clear.floatArg(3), 1.0);
  EXPECT_EQ(recorder.calls()[2].name, "glGetIntegerv");
  EXPECT_EQ(recorder.calls()[2].result, GL_TEXTURE1);
}

TEST_F(GlCallTest, CountsWithoutARecorder) {
  depthMask(glContext, GL_TRUE);
  depthMask(glContext, GL_TRUE);
  EXPECT_EQ(glContext.glCallCount, 2);
}

TEST_F(GlCallTest, CachedCallsSkipWhatTheCacheAlreadyHolds) {
  GlRecorder recorder;
  for (int i = 0; i < 3; ++i) {
    cachedEnable(glContext, GL_DEPTH_TEST);
    cachedDisable(glContext, GL_CULL_FACE);
    cachedActiveTexture(glContext, GL_TEXTURE0);
    cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
    // Not shadowed: issued every time.
    depthFunc(glContext, GL_LEQUAL);
    blendFunc(glContext, GL_ONE, GL_ZERO);
  }
  // Expecting one call rather than none relies on the cache knowing nothing when the test starts.
  EXPECT_EQ(recorder.count("glEnable"), 1u);
  EXPECT_EQ(recorder.count("glDisable"), 1u);
  EXPECT_EQ(recorder.count("glActiveTexture"), 1u);
  EXPECT_EQ(recorder.count("glBindBuffer"), 1u);
  EXPECT_EQ(recorder.count("glDepthFunc"), 3u);
  EXPECT_EQ(recorder.count("glBlendFunc"), 3u);
  // The counts above add up to 10: four cached calls that went through once and two uncached ones
  // issued three times.
  EXPECT_EQ(glContext.glCallCount, static_cast<int>(recorder.calls().size()));

  // Depth testing is still on in GL, but the emptied cache no longer knows it, so the next enable
  // is issued again.
  glContext.flush();
  cachedEnable(glContext, GL_DEPTH_TEST);
  EXPECT_EQ(recorder.count("glEnable"), 2u);
  disable(glContext, GL_DEPTH_TEST);
}

TEST_F(GlCallTest, RecorderRestoresTheListenerItReplaced) {
  GlRecorder outer;
  {
    GlRecorder inner;
    // This free function issues glFlush; it is unrelated to the glContext.flush() that empties the
    // state cache.
    flush(glContext);
    EXPECT_EQ(inner.count("glFlush"), 1u);
  }
  finish(glContext);
  // The exact list shows two things: outer listens again once inner is gone, and it did not see
  // the glFlush made while inner was in place.
  EXPECT_EQ(outer.names(), std::vector<std::string>{"glFinish"});
}

// Destroying wrappers while destruction is off makes no GL call; release still deletes.
TEST_F(GlCallTest, DestructionSwitchKeepsDestructorsAwayFromGl) {
  GlRecorder recorder;
  GLuint shaderName = 0;
  {
    GlBufferObject buffer(context, true);
    GlBufferObject nameless(context, false);
    GlTextureObject texture(context);
    GlProgramObject program(context);
    GlFramebufferObject framebuffer(context);
    GlRenderbufferObject renderbuffer(context);
    GlShaderObject shader(context, GL_VERTEX_SHADER);
    GlShaderObject released(context, GL_FRAGMENT_SHADER);
    EXPECT_NE(buffer.getName(), 0u);
    EXPECT_EQ(nameless.getName(), 0u);
    // Saved because the wrapper will be gone, with its shader still alive in GL, when the test
    // deletes it by hand.
    shaderName = shader.getName();
    GlObject::setAllowGlDestruction(false);
    released.release();
    EXPECT_EQ(released.getName(), 0u);
    // Cleared last in the scope, so the creation calls and the delete made by release() are
    // dropped and only calls from destructors could follow.
    recorder.clear();
  }
  // The switch is process-wide, so it must be on again before other tests destroy wrappers.
  GlObject::setAllowGlDestruction(true);
  // The streamed message is evaluated only on failure, when the list has a first entry.
  EXPECT_TRUE(recorder.calls().empty()) << recorder.names().front();
  // Hand the names back now that the test is over.
  deleteShader(glContext, shaderName);
}

TEST_F(GlCallTest, WrappersDeleteTheirNamesWhenAllowed) {
  GlRecorder recorder;
  GLuint bufferName = 0, textureName = 0, programName = 0;
  {
    GlBufferObject nameless(context, false);
    GlBufferObject buffer(context, true);
    GlTextureObject texture(context);
    GlProgramObject program(context);
    bufferName = buffer.getName();
    textureName = texture.getName();
    programName = program.getName();
    recorder.clear();
  }
  // Locals are destroyed in reverse order of declaration, hence program, texture, buffer. The
  // nameless buffer goes last and adds no fourth call.
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"glDeleteProgram", "glDeleteTextures", "glDeleteBuffers"}));
  EXPECT_EQ(recorder.calls()[0].intArg(0), programName);
  // glDeleteProgram takes the name by value, while glDeleteTextures and glDeleteBuffers take a
  // pointer to it; for those the name is found in the recorded result.
  EXPECT_EQ(recorder.calls()[1].result, textureName);
  EXPECT_EQ(recorder.calls()[2].result, bufferName);
  EXPECT_FALSE(glIsBuffer(bufferName));
}

}  // namespace
}  // namespace plimo::renderer::gl
