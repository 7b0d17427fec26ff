// effect_demo <package folder> <output.png>: the engine's front door end to end, without a test
// framework. On the headless EGL context it builds an engine and a render session over a
// solid-colour camera texture, loads the effect package from the folder, renders a full-screen
// viewport at 0, 40, 80 and 120 ms on the frame clock, writes the last frame as a PNG and prints
// its path.
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/fx/GraphicsEngine.h"
#include "effects-framework/fx/RenderSession.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptErrorHandler.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/effects/DirectoryAssetLoader.h"
#include "testing/effects/FakeSnapshotSource.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"

namespace {

using namespace plimo;

constexpr int kWidth = 320;
constexpr int kHeight = 320;
// The camera's colour; the demonstration's test reads it back.
constexpr uint8_t kCamera[4] = {40, 80, 160, 255};

class StderrLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel level, const char* format, ...) override {
    std::fprintf(stderr, "effect_demo [%d] ", static_cast<int>(level));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
  }
};

// Returns the exit code. The locals are declared in order of dependence and die in reverse: the
// context is current before any GL object is made, and the logger outlives the engine, which
// outlives this function's hold on the session and the viewport.
int run(const std::string& package, const std::string& output) {
  testsupport::EglContext::shared().makeCurrent();
  testsupport::OffscreenTarget target(kWidth, kHeight);
  StderrLogger logger;
  auto host =
      std::make_shared<fx::jsc::ScriptingHost>(fx::getLogAndIgnoreScriptErrorHandler(logger));
  auto executor = std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  fx::GraphicsEngine engine(
      logger, logger, host,
      shared_ref<wemble::Executor>(std::shared_ptr<wemble::Executor>(executor)));

  auto camera = std::make_shared<renderer::Texture>(engine.renderContext());
  // One texel is enough: wherever the camera image is sampled, it gives kCamera.
  renderer::InPlaceImageTextureStorage storage(engine.renderContext(), GL_RGBA, GL_RGBA,
                                               GL_UNSIGNED_BYTE, 1, 1, kCamera, false);
  storage.loadTexture(*camera);
  // Held by a shared_ptr although the engine returns a unique_ptr, because createViewport takes a
  // shared owner of this very session and throws for any other.
  std::shared_ptr<fx::RenderSession> session =
      engine.createRenderSession(renderer::Config{}, camera);
  std::shared_ptr<fx::IViewport> viewport =
      session->createViewport(session, fx::CameraPreviewMode::Fullscreen);
  fx::ViewportConfig config;
  // Input and output have the same size, and rotation and crop stay 0, so the whole camera image
  // is used.
  config.inputWidth = config.outputWidth = kWidth;
  config.inputHeight = config.outputHeight = kHeight;
  viewport->setConfiguration(config);

  auto manifest = std::make_shared<manifest::Manifest>();
  manifest->sdkVersion = {1, 0};
  auto services = std::make_shared<services::EffectServiceProvider>();
  // createEffect refuses a provider without a snapshot source, whether or not the effect uses
  // tracking data.
  services->snapshotSource = std::make_shared<fxtest::FakeSnapshotSource>();
  session->loadEffect(
      "demo", std::make_shared<fxtest::DirectoryAssetLoader>(package, engine.renderContext()),
      manifest, services, viewport);
  // loadEffect logs a failure while building the effect and does not pass the exception on, so the
  // failure has to be detected here.
  if (session->currentEffect() == nullptr) {
    std::fprintf(stderr, "effect_demo: the package in %s did not load\n", package.c_str());
    return 1;
  }
  // The first update also starts the effect; the later ones advance it by 40 ms each. frameTime is
  // in nanoseconds, so 40 becomes 40000000.
  for (int64_t milliseconds : {0, 40, 80, 120}) {
    session->beginFrame();
    fx::UpdateInput input;
    input.frameTime = milliseconds * 1000000;
    input.cameraFacing = 2;
    session->update(input);
    target.bind();
    fx::ViewportRenderInput render;
    render.hideOverlay = 1;
    viewport->render(render);
    session->endFrame();
  }
  // The writer is given no target, so it relies on this binding to read the right pixels.
  target.bind();
  if (!testsupport::writeFramebufferPng(output, kWidth, kHeight)) {
    std::fprintf(stderr, "effect_demo: cannot write %s\n", output.c_str());
    return 1;
  }
  // The path goes to standard output while the log and the errors go to stderr, so a caller can
  // take the first line as the result.
  std::printf("%s\n", output.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name, hence 3. Exit code 2 means wrong usage, 1 a failed run and 0
  // success.
  if (argc != 3) {
    std::fprintf(stderr, "usage: effect_demo <package folder> <output.png>\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "effect_demo: %s\n", error.what());
    return 1;
  }
}
