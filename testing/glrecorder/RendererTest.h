// The fixture of renderer GL tests: a render context over the shared headless GL context, with a
// logger and a shader-log sink that keep what they are given.
#pragma once

#include <string>
#include <vector>

#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/IShaderLogger.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/gl/GlStateCache.h"
#include "testing/gl/EglContext.h"

namespace testsupport {

class RecordingLogger : public plimo::platform::ILogger {
 public:
  void log(plimo::platform::LogLevel level, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));

  struct Line {
    plimo::platform::LogLevel level;
    std::string text;
  };
  std::vector<Line> lines;
};

class RecordingShaderLogger : public plimo::renderer::IShaderLogger {
 public:
  void log(int32_t kind, std::string message) override;

  struct Report {
    int32_t kind;
    std::string message;
  };
  std::vector<Report> reports;
};

// GlTest with a fresh GlContext and RenderContext per test. No buffer is bound at the start or
// end of a test, matching the fresh state cache.
class RendererTest : public GlTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  RecordingLogger logger;
  RecordingShaderLogger shaderLogger;
  plimo::gl::GlContext glContext;
  plimo::renderer::RenderContext context{glContext, logger, &shaderLogger};
};

}  // namespace testsupport
