// A frame of the scene synchroniser in which nothing changed, for 10, 100 and 1,000 scene
// objects, beside a plain loop that touches each of their nodes once: the per-frame cost of the
// passes that visit every node.
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/fx/assets/AssetManager.h"
#include "effects-framework/fx/model/render/SceneSynchroniser.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/gl/GlStateCache.h"
#include "testing/effects/DirectoryAssetLoader.h"

namespace plimo::fx::model {
namespace {

// Drops each message, so writing log output adds nothing to the measured times.
class QuietLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// A scene of `count` plain scene objects, synchronised once.
struct Scene {
  // Builds the document before the synchroniser that receives it, then runs one frame so that
  // first-time work falls outside the timed loops.
  explicit Scene(int count) {
    auto document = std::make_shared<Document>();
    document->scene.identifier = "root";
    for (int i = 0; i < count; ++i) {
      auto object = std::make_shared<SceneObject>();
      // The index keeps identifiers distinct: a count of 10 gives "o0" to "o9", all direct
      // children of the root.
      object->identifier = "o" + std::to_string(i);
      document->scene.children.push_back(object);
    }
    // The objects name no assets, so the loader is simply given the system's temporary directory.
    auto loader = std::make_shared<fxtest::DirectoryAssetLoader>(
        std::filesystem::temp_directory_path().string(), context);
    synchroniser = std::make_shared<SceneSynchroniser>(
        context, std::make_shared<manifest::Manifest>(), std::make_shared<SceneAnimator>(logger),
        std::make_shared<AssetManager>(loader), document,
        std::make_shared<renderer::Texture>(context),
        std::make_shared<services::EffectServiceProvider>(),
        std::make_shared<platform::TimeProvider>(),
        shared_ref<wemble::Executor>(
            std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>()));
    view.setOutputSize(720, 1280);
    frame();
  }
  // The arguments are members that this code leaves alone between calls, so a repeated frame
  // presents the same input.
  void frame() { synchroniser->synchronise(config, view, input, snapshot); }

  // Declaration order matters: the context is built from `gl` and `logger`, and the synchroniser
  // from the context. Destruction runs in reverse, so this reference to the synchroniser goes
  // before the things it was built on.
  QuietLogger logger;
  gl::GlContext gl;
  renderer::RenderContext context{gl, logger};
  std::shared_ptr<SceneSynchroniser> synchroniser;
  renderer::Config config{};
  scene::ViewParams view;
  UpdateInput input{0, 1};
  services::EffectDataSnapshot snapshot;
};

void BM_SynchroniseUnchanged(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) scene.frame();
  // Counts objects, not frames: 5,000 iterations over 100 objects report 500,000 items, which
  // makes the rates of the three sizes comparable.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SynchroniseUnchanged)->Arg(10)->Arg(100)->Arg(1000);

// The floor: one read of each node.
void BM_TouchEachNode(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  // Fetched once before timing, so the loop measures only the walk over the children.
  const std::shared_ptr<scene::Node> root = scene.synchroniser->getSceneRoot();
  for (auto _ : state) {
    int visible = 0;
    for (const std::shared_ptr<scene::Node>& node : root->children) visible += node->visible;
    // Without this the compiler could remove the inner loop, as its sum is otherwise unused.
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TouchEachNode)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace plimo::fx::model

BENCHMARK_MAIN();
