// The built-in debug font and debug text on the real GL ES 2.0 context: glyph lookup, layout
// and alignment, the capacity, allocation-free text changes, and the viewport's two statistics
// lines over their backdrop with glyph texels where the table puts them.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "effects-framework/scene/DebugFont.h"
#include "effects-framework/scene/rendershape/DebugTextShape.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"
#include "effects-framework/scene/tests/ShapeSlots.h"
#include "testing/gl/Pixels.h"
#include "testing/glrecorder/GlRecorder.h"
#include "testing/glrecorder/RendererTest.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Every replacement stays out of line: inlined into a caller, a malloc() or free() would meet
// the caller's operator delete or new, which GCC takes for a mismatched pair.
[[gnu::noinline]] void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
// The standard library's temporary buffers come from the nothrow form and go back through the
// plain delete above, so it must take memory from the same place.
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace plimo::scene {
namespace {

using namespace plimo::renderer;
using testsupport::readPixel;
using testsupport::Rgba;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class DebugTextShapeTest : public testsupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    view.setOutputSize(kWidth, kHeight);
    font = std::make_shared<DebugFontResources>(context);
  }

  std::unique_ptr<DebugTextShape> text(float x, float y, uint32_t capacity, float scale,
                                       int32_t alignment) {
    return std::make_unique<DebugTextShape>(context, Config{}, view, font, x, y, capacity, scale,
                                            alignment);
  }

  ViewParams view;
  std::shared_ptr<DebugFontResources> font;
};

TEST_F(DebugTextShapeTest, TheFontCoversPrintableAscii) {
  EXPECT_EQ(DebugFont::glyph(31), nullptr);
  EXPECT_EQ(DebugFont::glyph(127), nullptr);
  EXPECT_EQ(DebugFont::glyph(200), nullptr);
  const DebugGlyph* space = DebugFont::glyph(32);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->advance, 4);
  EXPECT_EQ(space->y, 14);
  const DebugGlyph* a = DebugFont::glyph('A');
  EXPECT_EQ((std::vector<int>{a->code, a->width, a->height, a->advance, a->x, a->y, a->xOffset,
                              a->yOffset}),
            (std::vector<int>{65, 11, 12, 11, 15, 36, 0, 8}));
  EXPECT_EQ(DebugFont::glyph('~')->y, 112);
  EXPECT_EQ(font->texelWidth, 1.0f / 118);
  EXPECT_EQ(font->texelHeight, 1.0f / 123);
}

TEST_F(DebugTextShapeTest, AlignmentWidthAndBounds) {
  auto right = text(1.0f, 0.8f, 80, 4, DebugTextShape::kRight);
  right->setText("AW");
  EXPECT_EQ(right->getTextWidth(), 28.0f);
  EXPECT_EQ(right->getAlignOffset().x, -28.0f);
  const math::Box2 bounds = right->getTextBounds();
  EXPECT_FLOAT_EQ(bounds.maxX, 1.0f);
  EXPECT_FLOAT_EQ(bounds.minX, 1.0f - 28 * 4.0f / kWidth);
  EXPECT_FLOAT_EQ(bounds.maxY, 0.8f + 7 * 4.0f / kHeight);

  auto centre = text(0.0f, 0.0f, 80, 2, DebugTextShape::kCentre);
  centre->setText(
      "A\xC8"
      "A");  // a byte above 126 leaves the 4-unit gap
  EXPECT_EQ(centre->getTextWidth(), 26.0f);
  EXPECT_FLOAT_EQ(centre->getTextBounds().minX, -centre->getTextBounds().maxX);

  auto empty = text(0.5f, 0.5f, 80, 2, DebugTextShape::kLeft);
  empty->setText("");
  EXPECT_EQ(empty->getCharCount(), 0);
  EXPECT_FLOAT_EQ(empty->getTextBounds().minX, 0.5f);
  EXPECT_FLOAT_EQ(empty->getTextBounds().maxX, 0.5f);
  testsupport::GlRecorder recorder;
  const TransformParams transform;
  const RenderParams params;
  empty->draw(DrawParams(view, transform, params, kMainPass));
  EXPECT_EQ(recorder.count("glDrawElements"), 0u);
  testgeometry::ShapeSlots slots;
  empty->accept(slots);
  EXPECT_EQ(slots.slots, std::vector<int>{9});
}

TEST_F(DebugTextShapeTest, ALongTextShowsItsCapacityAndChangingItAllocatesNothing) {
  testsupport::OffscreenTarget target(kWidth, kHeight);
  auto shape = text(-1.0f, 0.0f, 80, 1, DebugTextShape::kLeft);
  const std::string longText(100, 'x');
  const std::string other(100, 'y');
  const long before = allocations;
  shape->setText(longText);
  shape->setText(other);
  EXPECT_EQ(allocations - before, 0);
  EXPECT_EQ(shape->getCharCount(), 80);
  testsupport::GlRecorder recorder;
  const TransformParams transform;
  const RenderParams params;
  shape->draw(DrawParams(view, transform, params, kMainPass));
  ASSERT_EQ(recorder.count("glDrawElements"), 1u);
  EXPECT_EQ(recorder.callsOf("glDrawElements")[0].intArg(1), 480);
}

// The statistics overlay as the viewport draws it: two right-aligned lines at the top right
// over a backdrop quad of the background material.
TEST_F(DebugTextShapeTest, StatisticsLinesOverTheirBackdrop) {
  testsupport::OffscreenTarget target(kWidth, kHeight);
  glClearColor(0.4f, 0.4f, 0.4f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  auto first = text(1.0f, 0.8f, 80, 4, DebugTextShape::kRight);
  auto second = text(1.0f, 0.75f, 80, 3, DebugTextShape::kRight);
  first->setText("A");
  second->setText("fps 30");
  const math::Box2 a = first->getTextBounds();
  const math::Box2 b = second->getTextBounds();
  const float left = std::min(a.minX, b.minX);
  const float bottom = std::min(a.minY, b.minY);
  const float top = std::max(a.maxY, b.maxY);
  TexturedQuadShape backdrop(context, Config{}, true);
  backdrop.setMaterial(font->backgroundMaterial);
  // Screen space runs from the top left in 0..1.
  backdrop.setPosition((left + 1) / 2, (1 - top) / 2);
  backdrop.setSize((1 - left) / 2, (top - bottom) / 2);
  // DrawParams keeps references: what it refers to must outlive it.
  const TransformParams transform;
  const RenderParams renderParams;
  const DrawParams params(view, transform, renderParams, kMainPass);
  backdrop.draw(params);
  first->draw(params);
  second->draw(params);
  for (const auto& report : shaderLogger.reports) ADD_FAILURE() << report.message;

  // Each texel of "A" covers 2 x 2 pixels (scale 4): find them through the table.
  const DebugGlyph& g = *DebugFont::glyph('A');
  const uint16_t* atlas = DebugFont::atlasTexels();
  const float sx = 4.0f / kWidth;
  const float sy = 4.0f / kHeight;
  int opaque = 0;
  int clear = 0;
  for (int j = 0; j < g.height; ++j) {
    for (int i = 0; i < g.width; ++i) {
      const uint16_t texel = atlas[(g.y + j) * DebugFont::kAtlasWidth + g.x + i];
      // Font units: x from the pen (offset -advance), y up from the line's bottom.
      const float fx = -11.0f + g.xOffset + i + 0.5f;
      const float fy = DebugFont::glyphHeight() - g.yOffset - j - 0.5f;
      const int px = static_cast<int>((1.0f + sx * fx + 1) / 2 * kWidth);
      const int py = static_cast<int>((0.8f + sy * fy + 1) / 2 * kHeight);
      // The second line's glyphs reach up into the lower part of the first line.
      if (0.8f + sy * fy < second->getTextBounds().maxY) continue;
      const Rgba pixel = readPixel(px, py);
      if (texel & 1) {
        ++opaque;
        EXPECT_EQ(pixel, (Rgba{255, 255, 255, pixel.a})) << i << ", " << j;
      } else {
        ++clear;
        EXPECT_TRUE(pixel.near(Rgba{51, 51, 51, pixel.a}, 1)) << i << ", " << j << " " << pixel;
      }
    }
  }
  EXPECT_GT(opaque, 10);
  EXPECT_GT(clear, 10);
  // Outside the backdrop the background stays.
  EXPECT_EQ(readPixel(2, 2), (Rgba{102, 102, 102, 255}));
}

}  // namespace
}  // namespace plimo::scene
