/*
 * Builds a RenderContext from local parts and reads them back by address through a
 * WithRenderContext object, with the shader-log sink given, replaced later or left out.
 */
#include <gtest/gtest.h>

#include "effects-framework/renderer/RenderContext.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::renderer {
namespace {

TEST(RenderContextTest, ObjectsReachTheContextsParts) {
  testsupport::RecordingLogger logger;
  testsupport::RecordingShaderLogger sink;
  plimo::gl::GlContext glContext;
  RenderContext context(glContext, logger, &sink);
  const WithRenderContext object(context);
  EXPECT_EQ(&object.getGl(), &glContext);
  EXPECT_EQ(&object.getContext(), &context);
  EXPECT_EQ(&object.getLogger(), &logger);
  EXPECT_EQ(&object.getShaderLogger(), &sink);
  // The owner may install its sink after building the context.
  testsupport::RecordingShaderLogger later;
  // The object asks its context for the sink at each call, so a replacement reaches objects built
  // earlier.
  context.shaderLogger = &later;
  EXPECT_EQ(&object.getShaderLogger(), &later);
}

TEST(RenderContextTest, MissingSinkIsReportedAndDropsTheLog) {
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  RenderContext context(glContext, logger);
  const WithRenderContext object(context);
  // Installed before getShaderLogger runs, so a report made by the lookup or by the log call is
  // counted.
  testsupport::SoftErrorRecorder softErrors;
  object.getShaderLogger().log(0, "ERROR: 0:1: syntax error");
  EXPECT_EQ(softErrors.count(), 1u);
  EXPECT_TRUE(logger.lines.empty());
}

}  // namespace
}  // namespace plimo::renderer
