// One preview frame (prepareForRender and renderFrame, 2048 by 2048 panorama, idle and
// capturing) beside its floor: one plain full-screen textured pass into a target of that size.
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/RenderTarget.h"
#include "immersive/capture/ImmersiveCapturePresenter.h"
#include "immersive/preview/CameraTextureShader.h"
#include "immersive/preview/PreviewNames.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/RendererTest.h"

namespace {

using immersive::capture::ImmersiveCapturePresenter;

// Times whole frames of one presenter. The context is made current first, since prepareForRender
// asks it for its texture limit; creation, settings and the change of state stay outside the timed
// loop.
void previewFrame(benchmark::State& state, bool capturing) {
  testsupport::EglContext::shared().makeCurrent();
  testsupport::OffscreenTarget screen(1080, 1920);
  ImmersiveCapturePresenter presenter;
  // prepareForRender reads key 57 as panoramaTextureSize.
  presenter.setSettings(57, 2048);
  if (capturing) presenter.transitionToState(17);
  int frame = 0;
  for (auto _ : state) {
    // A turn about y in steps of 0.01 radians, back to 0 after 600 frames. Frame 100 gives 1.0,
    // and the quaternion takes half of it: cos 0.5 and sin 0.5.
    const float angle = 0.01f * (frame++ % 600);
    presenter.setGravityAlignedAttitude(std::cos(angle / 2), 0, std::sin(angle / 2), 0);
    screen.bind();
    presenter.prepareForRender(1080, 1920);
    presenter.renderFrame();
    // Waits for the GPU, so the time covers the drawing and not only the queueing of commands.
    glFinish();
  }
}

void BM_PreviewFrameIdle(benchmark::State& state) { previewFrame(state, false); }
void BM_PreviewFrameCapturing(benchmark::State& state) { previewFrame(state, true); }

// The floor: the same texture-sampling fill of a 2048 by 2048 target, one program, one quad.
void BM_FullScreenTexturedPass(benchmark::State& state) {
  testsupport::EglContext::shared().makeCurrent();
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  plimo::renderer::RenderContext context(gl, logger, nullptr);
  {
    // The inner block ends the lives of the target, material and quad while their render context
    // still exists, and before the framebuffer binding is reset.
    plimo::renderer::CustomRenderTarget target(context, 2048, 2048,
                                               plimo::renderer::Texture::FrameBufferFormat(1));
    plimo::renderer::Material material(context);
    material.setShouldCheckTextureSamplersDirty(false);
    material.setShader(std::make_shared<immersive::preview::CameraTextureShader>(gl, 0));
    // Identity matrices leave the quad's positions as they are.
    material.setUniformMatrix(immersive::preview::names::kMVMatrix, glm::mat4(1.0f));
    material.setUniformMatrix(immersive::preview::names::kPMatrix, glm::mat4(1.0f));
    material.setSamplerTexture(0, immersive::preview::testsupport::solidTexture(context, 1, 2, 3));
    auto quad = immersive::preview::testsupport::fullQuad(context);
    for (auto _ : state) {
      target.bind();
      immersive::preview::testsupport::drawWith(material, quad);
      // The same wait as in the preview frames, so that the timings compare.
      glFinish();
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

BENCHMARK(BM_PreviewFrameIdle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFrameCapturing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenTexturedPass)->Unit(benchmark::kMillisecond);

}  // namespace
