// Brush painting of a 512 x 512 canvas: a frame whose end progress grows by 1 % (stamps, time
// and bytes to upload per frame) beside a memset of the rows it touched, a full repaint beside
// a memset of the whole canvas, and one segment of x(t) = 0.5 + s t for s = 1, 10^3 and 10^6
// (a script's path may move that fast; the stamps per segment are bounded).
#include <cmath>
#include <cstring>

#include <benchmark/benchmark.h>

#include "effects-framework/fx/model/BrushPainting.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/gl/GlStateCache.h"

namespace plimo::fx::model {
namespace {

constexpr int kSize = 512;

class QuietLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// A brush with one wavy stroke across the canvas, painted up to `end`.
struct Canvas {
  Canvas() {
    brush.width = brush.height = kSize;
    brush.canvas =
        std::make_unique<renderer::BufferedImageTextureStorage>(context, kSize, kSize, false);
    BrushPath path;
    path.x = [](double t) { return 0.05 + 0.9 * t; };
    path.y = [](double t) { return 0.5 + 0.3 * std::sin(12 * t); };
    path.radius = [](double) { return 0.02; };
    path.red = path.green = path.blue = path.alpha = [](double) { return 1.0; };
    brush.paths.push_back(path);
    brush.drawnRanges.emplace_back();
  }

  QuietLogger logger;
  gl::GlContext gl;
  renderer::RenderContext context{gl, logger, nullptr};
  BrushTexture brush;
};

void BM_GrowingStroke(benchmark::State& state) {
  Canvas canvas;
  BrushPath& path = canvas.brush.paths[0];
  int64_t bytes = 0;
  int64_t stamps = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    path.endProgress += 0.01;
    if (path.endProgress > 1.0) {
      state.PauseTiming();
      path.endProgress = 0.01;
      canvas.brush.paint(true);
      state.ResumeTiming();
    }
    const math::Box2i box = canvas.brush.paint(false);
    bytes += int64_t{box.area()} * 4;
    ++frames;
    state.PauseTiming();
    strokeSegment(path, path.endProgress - 0.01, path.endProgress, kSize, kSize,
                  [&](const BrushStamp&) { ++stamps; });
    state.ResumeTiming();
  }
  state.counters["stamps/frame"] = static_cast<double>(stamps) / static_cast<double>(frames);
  state.counters["upload bytes/frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_GrowingStroke)->Unit(benchmark::kMillisecond);

// The floor of a frame: clearing the rows one 1 % step touches (the stroke's height).
void BM_MemsetTouchedRows(benchmark::State& state) {
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  const size_t rows = static_cast<size_t>(0.02 * kSize * 2 + 0.3 * kSize * 12 * 0.01 + 2);
  for (auto _ : state) {
    std::memset(pixels.data(), 1, rows * kSize * 4);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_MemsetTouchedRows)->Unit(benchmark::kMillisecond);

void BM_FullRepaint(benchmark::State& state) {
  Canvas canvas;
  canvas.brush.paths[0].endProgress = 1.0;
  for (auto _ : state) benchmark::DoNotOptimize(canvas.brush.paint(true));
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_MemsetCanvas(benchmark::State& state) {
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  for (auto _ : state) {
    std::memset(pixels.data(), 0, pixels.size());
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_MemsetCanvas)->Unit(benchmark::kMillisecond);

void BM_SegmentOfSpeed(benchmark::State& state) {
  Canvas canvas;
  const double speed = static_cast<double>(state.range(0));
  BrushPath& path = canvas.brush.paths[0];
  path.x = [speed](double t) { return 0.5 + speed * t; };
  path.y = [](double) { return 0.5; };
  path.radius = [](double) { return 0.01; };
  for (auto _ : state) benchmark::DoNotOptimize(canvas.brush.paint(true));
  int64_t stamps = 0;
  strokeSegment(path, 0.0, 1.0, kSize, kSize, [&](const BrushStamp&) { ++stamps; });
  state.counters["stamps"] = static_cast<double>(stamps);
}
BENCHMARK(BM_SegmentOfSpeed)->Arg(1)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plimo::fx::model
