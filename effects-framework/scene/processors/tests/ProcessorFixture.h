// The fixture of the processor renderer tests: a render context on the headless GL context, a
// hand-set clock, targets filled with one colour, and pixels read back from a target.
#pragma once

#include <memory>

#include "effects-framework/fx/services/EffectDataSnapshot.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/RenderTarget.h"
#include "effects-framework/scene/ViewParams.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene::testprocessors {

inline constexpr int64_t kMs = 1000000;

// A clip-space quad whose uv (0..1) comes from its position.
inline constexpr char kPassVertex[] =
    "attribute vec3 position;\nvarying vec2 uv;\n"
    "void main() { gl_Position = vec4(position, 1.0); uv = position.xy * 0.5 + 0.5; }\n";

class ProcessorTest : public testsupport::RendererTest {
 protected:
  void TearDown() override {
    for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;
    RendererTest::TearDown();
  }

  static void fill(renderer::IRenderTarget& target, float r, float g, float b) {
    target.bind();
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  static testsupport::Rgba pixelOf(renderer::IRenderTarget& target, int x, int y) {
    target.bind();
    return testsupport::readPixel(x, y);
  }

  std::shared_ptr<platform::TimeProvider> clock = std::make_shared<platform::TimeProvider>();
  services::EffectDataSnapshot snapshot;
  ViewParams view;
};

}  // namespace plimo::scene::testprocessors
