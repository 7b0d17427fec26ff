// One whole engine frame (session update and a full-screen viewport's render) of an effect with
// N textured planes (100, 400 and 1,600), beside its floor: the same N shapes collected and drawn
// straight through DrawCollector, alone and with the clear and camera background a full-screen
// frame draws around them. All report their GL calls per frame beside the floor of one
// draw per shape; the rows by N, with their time per shape, show whether a frame grows with the
// objects as the floor does. The runs are repeated and shuffled: compare the "min" rows.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/fx/GraphicsEngine.h"
#include "effects-framework/fx/RenderSession.h"
#include "effects-framework/fx/effect/BaseEffect.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptErrorHandler.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/DrawCollector.h"
#include "effects-framework/scene/rendershape/CameraQuadShapes.h"
#include "testing/benchmarks/repeated_runs.h"
#include "testing/effects/DirectoryAssetLoader.h"
#include "testing/effects/FakeSnapshotSource.h"
#include "testing/files/TempDir.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/gl/PngFile.h"

namespace plimo::fx {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 256;
// The grid spans the same square whatever the count.
constexpr int kGridSpan = 440;

class QuietLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// A package of `planes` planes (a square number) in a square grid, removed with the object.
struct Package {
  explicit Package(int planeCount) {
    const int side = static_cast<int>(std::lround(std::sqrt(planeCount)));
    const int pitch = kGridSpan / side;
    const int size = pitch * 10 / 11;
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    testsupport::writePng((path / "grey.png").string(), pixels, 4, 4);
    std::string planes;
    for (int i = 0; i < planeCount; ++i) {
      planes += std::string(i == 0 ? "" : ",") + R"({"modelName": "plane", "identifier": "p)" +
                std::to_string(i) + R"(", "materialIdentifier": "m0", "textureWidth": )" +
                std::to_string(size) + R"(, "textureHeight": )" + std::to_string(size) +
                R"(, "transform": {"modelName": "transform", "X": )" +
                std::to_string((i % side) * pitch - (kGridSpan - pitch) / 2) + R"(, "Y": )" +
                std::to_string((i / side) * pitch - (kGridSpan - pitch) / 2) + "}}";
    }
    std::ofstream(path / "main.json") << R"({"modelName": "document", "version": 16, "children": [
      {"modelName": "textures", "children": [
        {"modelName": "texture", "identifier": "t0", "fileName": "grey.png"}]},
      {"modelName": "materials", "children": [
        {"modelName": "defaultMaterial", "identifier": "m0", "diffuseTextureName": "t0",
         "blendMode": "alpha"}]},
      {"modelName": "scene", "identifier": "root", "children": [)"
                                      << planes << "]}]}";
  }
  testsupport::TempDir folder{"engine-frame-bench"};
  fs::path path = folder.path();
};

// An engine, a session with one loaded and started effect, and its viewport.
struct Engine {
  explicit Engine(int planeCount)
      : package(planeCount),
        host(std::make_shared<jsc::ScriptingHost>(getLogAndIgnoreScriptErrorHandler(logger))),
        engine(logger, logger, host,
               shared_ref<wemble::Executor>(std::shared_ptr<wemble::Executor>(
                   std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>()))),
        target(kSize, kSize) {
    const uint8_t colour[4] = {40, 80, 160, 255};
    auto camera = std::make_shared<renderer::Texture>(engine.renderContext());
    renderer::InPlaceImageTextureStorage(engine.renderContext(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE,
                                         1, 1, colour, false)
        .loadTexture(*camera);
    session = engine.createRenderSession(renderer::Config{}, camera);
    viewport = session->createViewport(session, CameraPreviewMode::Fullscreen);
    ViewportConfig config;
    config.inputWidth = config.outputWidth = kSize;
    config.inputHeight = config.outputHeight = kSize;
    viewport->setConfiguration(config);
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->sdkVersion = {1, 0};
    auto services = std::make_shared<services::EffectServiceProvider>();
    services->snapshotSource = std::make_shared<fxtest::FakeSnapshotSource>();
    session->loadEffect("bench",
                        std::make_shared<fxtest::DirectoryAssetLoader>(package.path.string(),
                                                                       engine.renderContext()),
                        manifest, services, viewport);
    frame();
  }
  ~Engine() {
    viewport.reset();
    session.reset();
  }
  void frame() {
    session->beginFrame();
    input.frameTime += 16666667;
    session->update(input);
    target.bind();
    ViewportRenderInput render;
    render.hideOverlay = 1;
    viewport->render(render);
    session->endFrame();
  }

  Package package;
  QuietLogger logger;
  std::shared_ptr<IScriptingHost> host;
  GraphicsEngine engine;
  testsupport::OffscreenTarget target;
  std::shared_ptr<RenderSession> session;
  std::shared_ptr<IViewport> viewport;
  UpdateInput input;
};

// Seconds of a frame per shape: flat while a frame stays linear in its objects.
benchmark::Counter perShape(int64_t shapes) {
  return benchmark::Counter(
      static_cast<double>(shapes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void planeCounts(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);
  testsupport::WithFastestRun(benchmark);
}

void BM_EngineFrame(benchmark::State& state) {
  testsupport::EglContext::shared().makeCurrent();
  Engine engine(static_cast<int>(state.range(0)));
  if (engine.session->currentEffect() == nullptr) {
    state.SkipWithError("the package did not load");
    return;
  }
  int64_t calls = 0;
  for (auto _ : state) {
    engine.engine.glContext().glCallCount = 0;
    engine.frame();
    calls = engine.engine.glContext().glCallCount;
  }
  glFinish();
  state.counters["gl_calls"] = static_cast<double>(calls);
  state.counters["shapes"] = static_cast<double>(state.range(0));
  state.counters["per_shape"] = perShape(state.range(0));
}
BENCHMARK(BM_EngineFrame)->Apply(planeCounts);

// The shapes under `root`, collected, sorted and drawn for the main pass; answers their number.
size_t drawShapes(tree::Node& root, const scene::ViewParams& view) {
  scene::DrawCollector collector(view, scene::kMainPass);
  if (collector.visit(root)) root.traverse(collector);
  std::vector<scene::DrawElement> elements = collector.grabDrawElements();
  scene::sortDrawElements(elements);
  for (const scene::DrawElement& element : elements) {
    element.shape->draw(
        scene::DrawParams(view, element.transform, element.renderParams, scene::kMainPass));
  }
  return elements.size();
}

// A floor's rows: the effect's plane shapes drawn each iteration by the functor `makeDraw`
// answers for the engine; the functor's objects go before the engine's. The functor takes the
// scene root and the view and answers the shapes it drew.
template <typename MakeDraw>
void runFloor(benchmark::State& state, MakeDraw makeDraw) {
  testsupport::EglContext::shared().makeCurrent();
  Engine engine(static_cast<int>(state.range(0)));
  BaseEffect* effect = engine.session->currentEffect();
  if (effect == nullptr) {
    state.SkipWithError("the package did not load");
    return;
  }
  const std::shared_ptr<tree::Node> root = effect->getSceneRoot();
  const scene::ViewParams& view = engine.viewport->viewParams();
  auto draw = makeDraw(engine);
  int64_t calls = 0;
  size_t drawn = 0;
  for (auto _ : state) {
    engine.engine.glContext().glCallCount = 0;
    drawn = draw(*root, view);
    calls = engine.engine.glContext().glCallCount;
  }
  glFinish();
  state.counters["gl_calls"] = static_cast<double>(calls);
  state.counters["shapes"] = static_cast<double>(drawn);
  state.counters["per_shape"] = perShape(static_cast<int64_t>(drawn));
}

// The floor: the effect's plane shapes, collected and drawn with nothing around them.
void BM_DrawCollectorFloor(benchmark::State& state) {
  runFloor(state, [](Engine&) { return drawShapes; });
}
BENCHMARK(BM_DrawCollectorFloor)->Apply(planeCounts);

// The floor with the GL work a full-screen frame cannot skip around the same shapes, made by
// hand as the viewport makes it: the target bound, the state cache flushed, the colour and depth
// clear, the camera image drawn over the whole target, the scene pass's state, the shapes, and
// the state restored at the end.
void BM_DrawWithBackgroundFloor(benchmark::State& state) {
  runFloor(state, [](Engine& engine) {
    renderer::RenderContext& context = engine.engine.renderContext();
    auto background = std::make_shared<scene::ClipSpaceQuadShape>(context, renderer::Config{});
    auto camera = std::make_shared<renderer::Material>(context);
    camera->setSamplerTexture(0, engine.session->cameraTexture());
    background->setMaterial(camera);
    background->setupGl();
    return [&engine, background](tree::Node& root, const scene::ViewParams& view) {
      namespace gl = renderer::gl;
      plimo::gl::GlContext& glContext = engine.engine.glContext();
      engine.target.bind();
      glContext.flush();
      gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl::cachedDisable(glContext, GL_CULL_FACE);
      gl::cachedDisable(glContext, GL_DEPTH_TEST);
      gl::depthMask(glContext, GL_TRUE);
      gl::clearColor(glContext, 1.0f, 0.0f, 1.0f, 1.0f);
      gl::clear(glContext, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      background->setCornersFromMatrix(view.cameraFillMatrix());
      const scene::TransformParams transform;
      const renderer::RenderParams params =
          scene::resolveRenderParams(*background).getRenderParams();
      background->draw(scene::DrawParams(view, transform, params, scene::kMainPass));
      gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
      gl::cachedEnable(glContext, GL_CULL_FACE);
      gl::cachedEnable(glContext, GL_DEPTH_TEST);
      gl::depthMask(glContext, GL_TRUE);
      gl::depthFunc(glContext, GL_LEQUAL);
      const size_t drawn = drawShapes(root, view);
      gl::colorMask(glContext, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      gl::blendFunc(glContext, GL_ONE, GL_ZERO);
      gl::cachedBindBuffer(glContext, GL_ARRAY_BUFFER, 0);
      gl::cachedBindBuffer(glContext, GL_ELEMENT_ARRAY_BUFFER, 0);
      return drawn;
    };
  });
}
BENCHMARK(BM_DrawWithBackgroundFloor)->Apply(planeCounts);

}  // namespace
}  // namespace plimo::fx
