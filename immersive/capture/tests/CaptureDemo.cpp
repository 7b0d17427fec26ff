// Demonstration: the scripted capture on the headless GL ES 2.0 context, a blue camera image
// swept about the vertical axis for 60 frames, and the screen of the last frame before capture
// stops written as a PNG.
// Usage: capture_demo <output.png>
#include <cstdio>
#include <exception>

#include <GLES2/gl2.h>

#include "immersive/capture/ImmersiveCapturePresenter.h"
#include "immersive/capture/tests/ScriptedCapture.h"
#include "immersive/preview/ImmersivePreviewRenderer.h"
#include "immersive/preview/tests/PreviewTestSupport.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
    return 2;
  }
  bool written = false;
  try {
    testsupport::EglContext::shared().makeCurrent();
    testsupport::OffscreenTarget screen(kWidth, kHeight);
    immersive::capture::ImmersiveCapturePresenter presenter;
    presenter.setSettings(57, 2048);
    presenter.setTextureForTarget(
        immersive::preview::testsupport::solidTexture(presenter.renderContext(), 40, 90, 230), 33,
        81);
    immersive::capture::testsupport::runScriptedCapture(
        presenter, kWidth, kHeight, [&] { screen.bind(); },
        [&](const immersive::capture::testsupport::ScriptedFrame& frame) {
          if (frame.index + 1 == immersive::capture::testsupport::kScriptFrames) {
            written = testsupport::writeFramebufferPng(argv[1], kWidth, kHeight);
          }
        });
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "capture demo: %s\n", error.what());
    return 1;
  }
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("scripted capture drawn: %s\n", argv[1]);
  return 0;
}
