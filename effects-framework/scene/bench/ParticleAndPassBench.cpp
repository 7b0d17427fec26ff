// Particle and pass hot paths beside their floors: the particle shape's draw of 1,000 and
// 10,000 particles against std::sort of as many floats and a memcpy of the particle records
// (the draw-call counter must show ceil(n / 30) draws); a shader processor with two pass
// buffers at 720 x 1280 against one full-screen copy; and the style read-back alone.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "effects-framework/fx/services/EffectDataSnapshot.h"
#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/CustomTextureShader.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/processors/FrameRateLimitRenderer.h"
#include "effects-framework/scene/processors/ShaderProcessorRenderer.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

constexpr int64_t kMs = 1000000;

// The members are built in declaration order, so logger and gl exist before context, which takes
// both.
struct Gl {
  Gl() { testsupport::EglContext::shared().makeCurrent(); }
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  renderer::RenderContext context{gl, logger};
};

// Fills the shape by moving a hand-set clock, times its draw, then repeats the draw once under a
// recorder to check the batching. The loop measures only the issuing of draws, because glFinish
// comes after it and not inside it as in the pass benchmarks below.
void BM_ParticleDraw(benchmark::State& state) {
  Gl g;
  const int count = static_cast<int>(state.range(0));
  auto clock = std::make_shared<platform::TimeProvider>();
  ParticleEmitterConfig config;
  config.rate = 1000.0f;
  // Equal bounds leave no spread in lifetime, and 1000000 ms far exceeds the 10000 steps of kMs
  // taken for the larger argument, so particles do not expire on the way.
  config.minLifetimeMs = config.maxLifetimeMs = 1000000;
  config.minPosition = glm::vec3(-0.5f);
  config.maxPosition = glm::vec3(0.5f);
  config.minSize = config.maxSize = 0.01f;
  ParticleShape shape(g.context, renderer::Config{true, false}, config, clock);
  shape.getMaterial()->setShader(std::make_shared<renderer::ParticleShader>(g.logger));
  testsupport::OffscreenTarget target(64, 64);
  ViewParams view;
  const TransformParams transform;
  const renderer::RenderParams params;
  const DrawParams draw(view, transform, params, kMainPass);
  shape.draw(draw);
  // This update sees the clock before the jump and the next one sees it count * kMs later, which
  // gives the emitter an interval to fill at its rate.
  shape.update();
  clock->setNow(count * kMs);
  shape.update();
  for (auto _ : state) shape.draw(draw);
  glFinish();
  // Created after the timed loop, so recording adds nothing to the measured time and the count
  // covers a single draw.
  testsupport::GlRecorder recorder;
  shape.draw(draw);
  state.counters["particles"] = static_cast<double>(shape.getParticles().size());
  // Integer form of the ceiling: 1000 gives 1029 / 30 = 34 and 10000 gives 10029 / 30 = 334, the
  // last draw being only partly filled.
  state.counters["expectedDraws"] = (count + 29) / 30;
  state.counters["drawCalls"] = static_cast<double>(recorder.count("glDrawElements"));
  if (recorder.count("glDrawElements") != static_cast<size_t>((count + 29) / 30)) {
    state.SkipWithError("draw calls differ from ceil(n / 30)");
  }
}
BENCHMARK(BM_ParticleDraw)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The fixed seed gives repeated runs the same input. Each pass copies source again because
// std::sort leaves values ordered, and sorting ordered data would measure something else; that
// copy is part of the measured time.
void BM_SortFloats(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> source(static_cast<size_t>(state.range(0)));
  for (float& v : source) v = uniform(random);
  std::vector<float> values;
  for (auto _ : state) {
    values = source;
    std::sort(values.begin(), values.end());
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_SortFloats)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Both vectors are sized before the loop, so no allocation is timed. DoNotOptimize keeps the
// compiler from dropping a copy whose result is not read.
void BM_CopyParticleRecords(benchmark::State& state) {
  std::vector<Particle> source(static_cast<size_t>(state.range(0)));
  std::vector<Particle> copy(source.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), source.size() * sizeof(Particle));
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyParticleRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
// Positions are used as clip coordinates, with no matrix, and mapped to texture coordinates: -1
// becomes 0 and 1 becomes 1.
constexpr char kVertex[] =
    "attribute vec3 position;\nvarying vec2 uv;\n"
    "void main() { gl_Position = vec4(position, 1.0); uv = position.xy * 0.5 + 0.5; }\n";

void BM_ShaderProcessorTwoBuffers(benchmark::State& state) {
  Gl g;
  auto clock = std::make_shared<platform::TimeProvider>();
  ShaderProcessorRenderer processor(g.context, renderer::Config{}, clock, nullptr);
  // The buffer names match the sampler names in the fragment source, which reads both along with
  // the input image.
  processor.configure(kVertex,
                      "uniform sampler2D inputImage;\nuniform sampler2D a;\nuniform sampler2D b;\n"
                      "varying vec2 uv;\nvoid main() { gl_FragColor = texture2D(inputImage, uv) +"
                      " texture2D(a, uv) * 0.5 + texture2D(b, uv) * 0.25; }\n",
                      {}, {}, {{"a", 1.0f}, {"b", 0.5f}}, {"a", "b"}, false, false, false);
  const services::EffectDataSnapshot snapshot;
  processor.update(kWidth, kHeight, kWidth, kHeight, snapshot);
  testsupport::OffscreenTarget target(kWidth, kHeight);
  renderer::CurrentRenderTarget destination(g.context);
  ViewParams view;
  processor.render(destination, view, nullptr);  // builds the program outside the timing
  for (auto _ : state) {
    processor.render(destination, view, nullptr);
    // Waiting here puts the rendering itself inside each measured iteration, not just the
    // submission of the calls.
    glFinish();
  }
}
BENCHMARK(BM_ShaderProcessorTwoBuffers)->Unit(benchmark::kMillisecond);

void BM_FullScreenCopy(benchmark::State& state) {
  Gl g;
  auto clock = std::make_shared<platform::TimeProvider>();
  // The limiter's pass is one full-screen copy of its input.
  FrameRateLimitRenderer copy(g.context, renderer::Config{}, clock, 30);
  const services::EffectDataSnapshot snapshot;
  copy.update(kWidth, kHeight, kWidth, kHeight, snapshot);
  testsupport::OffscreenTarget target(kWidth, kHeight);
  renderer::CurrentRenderTarget destination(g.context);
  ViewParams view;
  copy.render(destination, view, nullptr);
  for (auto _ : state) {
    copy.render(destination, view, nullptr);
    glFinish();
  }
}
BENCHMARK(BM_FullScreenCopy)->Unit(benchmark::kMillisecond);

void BM_StyleReadBack(benchmark::State& state) {
  Gl g;
  testsupport::OffscreenTarget target(kWidth, kHeight);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  // No glFinish is needed, since reading into client memory has to wait for the pixels.
  for (auto _ : state) {
    renderer::gl::readPixels(g.gl, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_StyleReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plimo::scene
