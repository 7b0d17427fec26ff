// The engine's shader-log sink on the real GL context: a failed shader's log is dropped there and
// reaches no logger.
#include <memory>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "effects-framework/renderer/NullShaderLogger.h"
#include "effects-framework/renderer/ShaderProgram.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::renderer {
namespace {

// Deleting a sink through the interface must run the implementation's destructor.
static_assert(std::has_virtual_destructor_v<IShaderLogger>);

class NullShaderLoggerTest : public testsupport::GlTest {};

TEST_F(NullShaderLoggerTest, AFailedShaderIsDroppedAndReachesNoLogger) {
  testsupport::SoftErrorRecorder softErrors;
  testsupport::RecordingLogger logger;
  auto sink = std::make_shared<NullShaderLogger>();
  plimo::gl::GlContext glContext;
  RenderContext context{glContext, logger, sink.get()};
  // The syntax error gives GL an info log, so the program reports it to the sink.
  ShaderProgram program(
      context, makeVertexShader(context, "attribute vec4 a_Position;\nvoid main() { oops }\n"),
      makeFragmentShader(context, std::string(kFragmentShaderPreamble) +
                                      "void main() { gl_FragColor = vec4(1.0); }\n"));
  EXPECT_FALSE(program.isLinked());
  EXPECT_TRUE(logger.lines.empty());
  // A sink that is missing would show as a soft error of the render context.
  EXPECT_TRUE(softErrors.reports().empty());
}

}  // namespace
}  // namespace plimo::renderer
