/*
 * Stores formatted log lines and shader reports, and clears GL bindings around each test while the
 * base fixture's context is available.
 */
#include "testing/glrecorder/RendererTest.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace testsupport {

void RecordingLogger::log(plimo::platform::LogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[1024];
  // Text beyond 1023 characters is cut off; vsnprintf still ends it with a null.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lines.push_back(Line{level, text});
}

void RecordingShaderLogger::log(int32_t kind, std::string message) {
  reports.push_back(Report{kind, std::move(message)});
}

void RendererTest::SetUp() {
  GlTest::SetUp();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void RendererTest::TearDown() {
  glUseProgram(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  GlTest::TearDown();
}

}  // namespace testsupport
