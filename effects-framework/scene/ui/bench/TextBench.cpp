// Text hot paths beside their floors: laying out a 200-character paragraph against HarfBuzz's
// bare hb_shape of the same text; the atlas's per-frame update with 0 and with 100 glyphs still
// rasterising; and its whole-texture upload against one plain glTexImage2D of the same 1 MiB.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <hb-ft.h>
#include <hb.h>
#include <omnil/executor/ManualSerialExecutor.h>

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/scene/ui/Font.h"
#include "effects-framework/scene/ui/text/GlyphAtlas.h"
#include "effects-framework/scene/ui/text/TextLayout.h"
#include "testing/gl/HeadlessContext.h"
#include "testing/glrecorder/RendererTest.h"

namespace plimo::scene {
namespace {

// The benchmarks that use a font need it installed at this path; an unreadable file gives empty
// bytes, for which Font::create returns null.
constexpr char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kParagraph[] =
    "The quick brown fox jumps over the lazy dog while a gentle breeze carries the scent of "
    "fresh rain across the valley, and somewhere far away a bell rings twice before the "
    "evening light fades slowly.";

// The FreeType library is made once and shared, while each call opens the font anew. The callers
// do this before their loops, so reading the file is not timed.
std::shared_ptr<Font> benchFont() {
  static const std::shared_ptr<FT_LibraryRec_> library = Font::newLibrary();
  std::ifstream in(kFontPath, std::ios::binary);
  return Font::create(library, "bench",
                      std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

void BM_LayoutParagraph(benchmark::State& state) {
  const std::shared_ptr<Font> font = benchFont();
  text::TextLayoutParams params;
  params.fontSize = 24;
  params.maxWidth = 400;
  for (auto _ : state) {
    // The layout is constructed and destroyed in every iteration, so both are part of the time.
    text::TextLayout layout(font, kParagraph, params);
    benchmark::DoNotOptimize(layout.glyphCount());
  }
}
BENCHMARK(BM_LayoutParagraph)->Unit(benchmark::kMicrosecond);

void BM_RawHbShape(benchmark::State& state) {
  const std::shared_ptr<Font> font = benchFont();
  // Takes its own reference to the FreeType face, which hb_font_destroy gives back.
  hb_font_t* hbFont = hb_ft_font_create_referenced(font->face());
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    // Shaping replaces the text in the buffer with glyphs, and the reset also clears script,
    // direction and language. Text and properties are therefore set again each time, while the
    // buffer itself is reused.
    hb_buffer_reset(buffer);
    // The first -1 means the text ends at its null character, the second that all of it from
    // offset 0 is added.
    hb_buffer_add_utf8(buffer, kParagraph, -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(hbFont);
}
BENCHMARK(BM_RawHbShape)->Unit(benchmark::kMicrosecond);

void BM_AtlasUpdate(benchmark::State& state) {
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  renderer::RenderContext context(gl, logger);
  // Tasks are never run: every pending glyph is polled each update and stays pending.
  auto executor = std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  text::GlyphAtlas atlas(context, plimo::shared_ref<wemble::Executor>(executor));
  const std::shared_ptr<Font> font = benchFont();
  std::vector<text::Glyph> glyphs;
  // Glyphs without width are passed over, because blank ones are answered without a task and would
  // not stay pending. For 100 the font must have that many drawn glyphs from index 36 on; for 0
  // the body never runs.
  for (uint32_t index = 36; glyphs.size() < static_cast<size_t>(state.range(0)); ++index) {
    text::Glyph glyph = Font::getGlyph(font, index);
    if (glyph.bounds.width() > 0) glyphs.push_back(glyph);
  }
  // With 100 glyphs this future never becomes ready, so waiting on it would hang.
  auto pending = atlas.requestGlyphs(glyphs);
  for (auto _ : state) atlas.update();
  // Shows beside the timing how many tasks were really left waiting, to compare with the argument.
  state.counters["pending"] = static_cast<double>(executor->pendingCount());
}
BENCHMARK(BM_AtlasUpdate)->ArgName("pending")->Arg(0)->Arg(100);

void BM_AtlasUpload(benchmark::State& state) {
  // Without a current context GL calls do nothing, and the loop would time no upload.
  testsupport::EglContext::shared().makeCurrent();
  testsupport::RecordingLogger logger;
  plimo::gl::GlContext gl;
  renderer::RenderContext context(gl, logger);
  auto executor = std::make_shared<velkor::mobile::omnil::executor::ManualSerialExecutor>();
  text::GlyphAtlas atlas(context, plimo::shared_ref<wemble::Executor>(executor));
  for (auto _ : state) {
    atlas.loadTexture(*atlas.getTexture());
    // Waits for the GL to complete the upload, which might otherwise only be queued when the
    // iteration ends. BM_PlainTexImage2D waits likewise, so the two times compare.
    renderer::gl::finish(gl);
  }
}
BENCHMARK(BM_AtlasUpload)->Unit(benchmark::kMicrosecond);

void BM_PlainTexImage2D(benchmark::State& state) {
  testsupport::EglContext::shared().makeCurrent();
  // 512 × 512 texels of 4 bytes are 1,048,576 bytes, all zero.
  const std::vector<uint8_t> pixels(text::GlyphAtlas::kSize * text::GlyphAtlas::kSize * 4);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  for (auto _ : state) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, text::GlyphAtlas::kSize, text::GlyphAtlas::kSize, 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glFinish();
  }
  glDeleteTextures(1, &texture);
}
BENCHMARK(BM_PlainTexImage2D)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace plimo::scene
