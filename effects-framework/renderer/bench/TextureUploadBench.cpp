// A small painted box of a 1024 x 1024 buffered image, uploaded as the partial upload does it
// (staged rows, one glTexSubImage2D) against the whole-image upload it replaces; the ratio of
// the two runs is the figure.
#include <benchmark/benchmark.h>

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/texture/BufferedImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::renderer {
namespace {

constexpr uint32_t kImageSize = 1024;
constexpr int32_t kBoxSize = 32;

void BM_PaintedBoxUpload(benchmark::State& state) {
  const bool partial = state.range(0) != 0;
  testsupport::EglContext::shared().makeCurrent();
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext glContext;
  RenderContext context(glContext, logger);
  Texture texture(context);
  BufferedImageTextureStorage storage(context, kImageSize, kImageSize, false);
  storage.loadTexture(texture);
  const math::Box2i box{100, 100, 100 + kBoxSize, 100 + kBoxSize};
  for (auto _ : state) {
    storage.pixelBuffer()[(100 * kImageSize + 100) * 4] ^= 1;
    if (partial) {
      storage.updateTexture(texture, box);
    } else {
      storage.loadTexture(texture);
    }
    gl::finish(glContext);
  }
}

BENCHMARK(BM_PaintedBoxUpload)->ArgName("partial")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace plimo::renderer
