/*
 * Makes the shared context current and drains old GL errors, so each test answers for its own.
 */
#include "testing/gl/EglContext.h"

namespace testsupport {

void GlTest::SetUp() {
  EglContext::shared().makeCurrent();
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was left behind";
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace testsupport
