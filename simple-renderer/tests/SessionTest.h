// The fixture of the render-session GL tests: a session over the shared headless context drawing
// into an off-screen target of the test's size, with a logger that keeps what it is given.
#pragma once

#include <memory>

#include <GLES2/gl2.h>

#include "simple-renderer/SimpleRenderSession.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer::testing {

template <int kTargetWidth, int kTargetHeight>
class SessionTest : public testsupport::GlTest {
 protected:
  static constexpr int kWidth = kTargetWidth;
  static constexpr int kHeight = kTargetHeight;

  void SetUp() override {
    GlTest::SetUp();
    target = std::make_unique<testsupport::OffscreenTarget>(kWidth, kHeight);
    session = std::make_unique<SimpleRenderSession>(logger);
  }
  // The session leaves its program and buffers bound, as a caller's frame would find them.
  void TearDown() override {
    session.reset();
    target.reset();
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GlTest::TearDown();
  }

  testsupport::RecordingLogger logger;
  std::unique_ptr<testsupport::OffscreenTarget> target;
  std::unique_ptr<SimpleRenderSession> session;
};

}  // namespace plimo::renderer::testing
