// Per-frame costs of the tracking modules beside their floors: a swing detector fed 60 frames a
// second with a 500 ms period (its windows hold one period, so the cost per update stays flat
// however long it runs) beside the bare transform decomposition it starts with; and one frame of
// an effect reading all 32 landmarks of three faces beside the same frame of an effect that reads
// none, and beside one holding 5,000 landmarks it never reads (as a script's dropped reads wait
// for collection), which cost nothing.
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/fx/scripting/modules/facegestures/HeadMotionDetectors.h"

namespace {

using namespace plimo;
namespace detectors = fx::scripting::api::face_gesture_detectors;

constexpr int64_t kFrameNs = 16666667;

// A nod-like motion: 0.2 rad swings every 20 frames.
glm::mat4 poseAt(int64_t frame) {
  const float x = 0.2f * std::sin(static_cast<float>(frame) * 0.157f);
  return glm::rotate(glm::mat4(1.0f), x, glm::vec3(1, 0, 0));
}

void BM_SwingDetectorUpdates(benchmark::State& state) {
  std::vector<glm::mat4> poses;
  for (int i = 0; i < 40; ++i) poses.push_back(poseAt(i));
  for (auto _ : state) {
    detectors::HeadSwingEventDetector detector({detectors::AxisX, detectors::Up, 500, 0.15, 2});
    int fired = 0;
    for (int64_t i = 0; i < state.range(0); ++i) {
      fired += detector.update(i * kFrameNs, poses[i % poses.size()]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(fired);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SwingDetectorUpdates)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The floor: only the decomposition every update begins with.
void BM_DecompositionOnly(benchmark::State& state) {
  std::vector<glm::mat4> poses;
  for (int i = 0; i < 40; ++i) poses.push_back(poseAt(i));
  for (auto _ : state) {
    double sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i) {
      sum += detectors::headRotation(poses[i % poses.size()]).x;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecompositionOnly)->Arg(1000000)->Unit(benchmark::kMillisecond);

class Assets : public fx::scripting::IScriptAssetProvider {
 public:
  explicit Assets(std::string script) : script_(std::move(script)) {}
  std::string getScript(const std::string&) override { return script_; }

 private:
  std::string script_;
};

class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

constexpr char kAllLandmarks[] =
    "var F = require('FaceTracking');"
    "var features = {mouth: ['center', 'upperLipCenter', 'lowerLipCenter', 'leftCorner',"
    "  'rightCorner'], nose: ['tip', 'bridge', 'leftNostril', 'rightNostril'], chin: ['tip'],"
    "  forehead: ['center', 'top'], leftEye: ['center', 'upperEyelidCenter',"
    "  'lowerEyelidCenter', 'insideCorner', 'outsideCorner'], rightEye: ['center',"
    "  'upperEyelidCenter', 'lowerEyelidCenter', 'insideCorner', 'outsideCorner'],"
    "  leftEyebrow: ['top', 'insideEnd', 'outsideEnd'], rightEyebrow: ['top', 'insideEnd',"
    "  'outsideEnd'], leftCheek: ['center', 'cheekbone'], rightCheek: ['center', 'cheekbone']};"
    "var read = [];"
    "for (var i = 0; i < 3; i++) { var face = F.face(i);"
    "  for (var f in features) features[f].forEach(function (name) {"
    "    var p = face[f][name]; read.push(p.x.add(0), p.y.add(0), p.z.add(0)); }); }";

// One executor over the engine's modules and three tracked faces per frame.
struct FaceFrames {
  explicit FaceFrames(const std::string& script) : assets(script) {
    auto document = std::make_shared<fx::model::Document>();
    document->script.fileName = "effect.js";
    executor = std::make_unique<fx::scripting::ScriptExecutor>(
        log, log, std::make_shared<manifest::Manifest>(),
        versioning::Version(versioning::VersionNumber{1, 0}), document, &host, assets,
        std::make_shared<services::EffectServiceProvider>(), events, nullptr,
        std::make_shared<platform::TimeProvider>());
    std::promise<std::vector<tracking::FaceVO>> faces;
    faces.set_value(std::vector<tracking::FaceVO>(3));
    snapshot.faceTracking = std::make_shared<services::FaceTrackingData>(
        services::FaceTrackingData{faces.get_future().share()});
  }
  void frame() { executor->update(fx::UpdateInput(), snapshot); }

  NullLogger log;
  fx::jsc::ScriptingHost host{nullptr};
  Assets assets;
  fx::model::DocumentEventsBase events;
  std::unique_ptr<fx::scripting::ScriptExecutor> executor;
  services::EffectDataSnapshot snapshot;
};

void BM_FrameReadingAllLandmarksOfThreeFaces(benchmark::State& state) {
  FaceFrames frames(kAllLandmarks);
  for (auto _ : state) frames.frame();
}
BENCHMARK(BM_FrameReadingAllLandmarksOfThreeFaces)->Unit(benchmark::kMicrosecond);

void BM_FrameReadingNoFace(benchmark::State& state) {
  FaceFrames frames("var F = require('FaceTracking');");
  for (auto _ : state) frames.frame();
}
BENCHMARK(BM_FrameReadingNoFace)->Unit(benchmark::kMicrosecond);

void BM_FrameHoldingUnreadLandmarks(benchmark::State& state) {
  FaceFrames frames(
      "var F = require('FaceTracking'), held = [];"
      "for (var i = 0; i < " +
      std::to_string(state.range(0)) + "; i++) held.push(F.face(i % 3).mouth.center);");
  for (auto _ : state) frames.frame();
}
BENCHMARK(BM_FrameHoldingUnreadLandmarks)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
