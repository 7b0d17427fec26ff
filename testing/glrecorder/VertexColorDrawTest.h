// A renderer fixture for drawing RenderData and reading the pixels back: a 16x16 off-screen
// target cleared to transparent black, and a hand-written program that draws positions with
// per-vertex colours (attributes a_Position and a_Color).
#pragma once

#include <memory>

#include "effects-framework/renderer/ShaderProgram.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace testsupport {

class VertexColorDrawTest : public RendererTest {
 protected:
  static constexpr int kTargetSize = 16;

  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<OffscreenTarget> target;
  std::unique_ptr<plimo::renderer::ShaderProgram> program;
};

}  // namespace testsupport
