// The fixture of the engine's front-door tests: a graphics engine over the headless GL context
// with a real JavaScriptCore host, a render session with a solid camera texture, a viewport, and
// effect packages the test writes into a temporary directory and loads through the directory
// loader, with fake snapshot source and audio service. Frames run at times the test sets.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/fx/GraphicsEngine.h"
#include "effects-framework/fx/RenderSession.h"
#include "effects-framework/fx/Viewport.h"
#include "effects-framework/fx/effect/BaseEffect.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/effects/DirectoryAssetLoader.h"
#include "testing/effects/FakeServices.h"
#include "testing/effects/FakeSnapshotSource.h"
#include "testing/files/TempDir.h"
#include "testing/gl/EglContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx::enginetest {

namespace fs = std::filesystem;

// Keeps every line as "<level>:<text>".
class LineLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel level, const char* format, ...) override {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    lines.push_back(std::to_string(static_cast<int>(level)) + ":" + text);
  }
  std::vector<std::string> lines;
};

// A directory removed with its content when the object goes, also when a test fails.
class PackageDirectory {
 public:
  PackageDirectory() : path_(folder_.path()) {}

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  // A width x height image of one colour.
  void writeImage(const std::string& name, int width, int height, testsupport::Rgba colour) const {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) {
      pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    }
    testsupport::writePng((path_ / name).string(), pixels, width, height);
  }
  void remove(const std::string& name) const { fs::remove(path_ / name); }
  const fs::path& path() const { return path_; }

 private:
  testsupport::TempDir folder_{"effect-package"};
  fs::path path_;
};

inline std::shared_ptr<renderer::Texture> solidTexture(renderer::RenderContext& context,
                                                       testsupport::Rgba colour) {
  const uint8_t pixels[] = {colour.r, colour.g, colour.b, colour.a};
  auto texture = std::make_shared<renderer::Texture>(context);
  renderer::InPlaceImageTextureStorage storage(context, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 1, 1,
                                               pixels, false);
  storage.loadTexture(*texture);
  return texture;
}

// A document of effect-file version 16 whose "children" list is `body` without its brackets.
inline std::string document(const std::string& body, const std::string& extra = "") {
  return R"({"modelName": "document", "version": 16)" + extra + R"(, "children": [)" + body + "]}";
}

constexpr int kSize = 64;
constexpr testsupport::Rgba kCameraColour{40, 80, 160, 255};

class EngineTest : public testsupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    target_ = std::make_unique<testsupport::OffscreenTarget>(kSize, kSize);
    target_->bind();
    glViewport(0, 0, kSize, kSize);
    engine_ = std::make_unique<GraphicsEngine>(
        engineLog_, scriptLog_, host_,
        shared_ref<wemble::Executor>(std::shared_ptr<wemble::Executor>(executor_)));
    cameraTexture_ = solidTexture(engine_->renderContext(), kCameraColour);
    session_ = engine_->createRenderSession(renderer::Config{}, cameraTexture_);
    viewport_ = session_->createViewport(session_, CameraPreviewMode::Fullscreen);
    configure(*viewport_);
    services_->snapshotSource = snapshots_;
    services_->audioService = audio_;
    manifest_->sdkVersion = {1, 0};
  }
  void TearDown() override {
    viewport_.reset();
    session_.reset();
    // The texture's GL object belongs to the engine's render context: it goes first.
    cameraTexture_.reset();
    engine_.reset();
    target_.reset();
    GlTest::TearDown();
  }

  static void configure(IViewport& viewport, int width = kSize, int height = kSize) {
    ViewportConfig config;
    config.inputWidth = width;
    config.inputHeight = height;
    config.outputWidth = width;
    config.outputHeight = height;
    viewport.setConfiguration(config);
  }

  std::shared_ptr<IAssetLoader> loader() {
    return std::make_shared<fxtest::DirectoryAssetLoader>(package_.path().string(),
                                                          engine_->renderContext());
  }
  // Writes main.json (and the script, when given) and loads the package.
  void load(const std::string& mainJson, const std::string& script = "") {
    package_.write("main.json", mainJson);
    if (!script.empty()) package_.write("effect.js", script);
    session_->loadEffect("effect", loader(), manifest_, services_, viewport_);
  }
  // One whole frame at `milliseconds`: update, render into the target, end.
  // Without the statistics overlay, which would change pixels once a second.
  static ViewportRenderInput quiet() {
    ViewportRenderInput input;
    input.hideOverlay = 1;
    return input;
  }
  void frame(double milliseconds, const ViewportRenderInput& input = quiet()) {
    session_->beginFrame();
    UpdateInput update;
    update.frameTime = static_cast<int64_t>(milliseconds * 1e6);
    update.cameraFacing = 2;
    session_->update(update);
    target_->bind();
    viewport_->render(input);
    session_->endFrame();
  }
  testsupport::Rgba centre() const { return testsupport::readPixel(kSize / 2, kSize / 2); }
  testsupport::Rgba corner() const { return testsupport::readPixel(1, 1); }
  // Soft errors reported from `file` (a path without extension) so far.
  size_t softErrorsFrom(const std::string& file) const {
    size_t count = 0;
    for (const auto& report : soft_.reports()) count += report.file == file ? 1 : 0;
    return count;
  }

  testsupport::SoftErrorRecorder soft_;
  LineLogger engineLog_;
  LineLogger scriptLog_;
  std::vector<std::string> scriptErrors_;
  std::shared_ptr<IScriptingHost> host_ = std::make_shared<jsc::ScriptingHost>(
      [this](ScriptingException error) { scriptErrors_.push_back(error.what()); });
  std::shared_ptr<velkor::mobile::omnil::executor::ManualSerialExecutor> executor_ =
      std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  std::unique_ptr<testsupport::OffscreenTarget> target_;
  std::unique_ptr<GraphicsEngine> engine_;
  std::shared_ptr<renderer::Texture> cameraTexture_;
  std::shared_ptr<RenderSession> session_;
  std::shared_ptr<IViewport> viewport_;
  PackageDirectory package_;
  std::shared_ptr<manifest::Manifest> manifest_ = std::make_shared<manifest::Manifest>();
  std::shared_ptr<fxtest::FakeSnapshotSource> snapshots_ =
      std::make_shared<fxtest::FakeSnapshotSource>();
  std::shared_ptr<fxtest::FakeAudioService> audio_ = std::make_shared<fxtest::FakeAudioService>();
  std::shared_ptr<services::EffectServiceProvider> services_ =
      std::make_shared<services::EffectServiceProvider>();
};

// A plane of 200 x 200 units in the middle of the default view, drawn with material m0.
constexpr char kPlaneScene[] = R"(
  {"modelName": "textures", "children": [
    {"modelName": "texture", "identifier": "t0", "name": "red", "fileName": "red.png"}]},
  {"modelName": "materials", "children": [
    {"modelName": "defaultMaterial", "identifier": "m0", "name": "skin",
     "diffuseTextureName": "t0", "blendMode": "alpha"}]},
  {"modelName": "scene", "identifier": "root", "children": [
    {"modelName": "plane", "identifier": "p0", "name": "card", "materialIdentifier": "m0",
     "textureWidth": 200, "textureHeight": 200}]})";

}  // namespace plimo::fx::enginetest
