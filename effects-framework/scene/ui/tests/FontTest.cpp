/*
 * Checks how Font opens bytes, builds its fallback font and hands out glyphs. Glyphs come from a
 * cache in which an index keeps one shape, so several tests compare shape pointers rather than
 * outlines. A glyph with an outline shares ownership of its font, while the cache must not, or the
 * font would keep itself alive.
 */
#include <gtest/gtest.h>
#include <msdfgen/Shape.h>

#include "effects-framework/scene/ui/Font.h"
#include "effects-framework/scene/ui/tests/Fonts.h"

namespace plimo::scene {
namespace {

using testfonts::library;

TEST(FontTest, EmptyBytesGiveNoFontWithoutAskingFreeType) {
  // A library FreeType would crash on: only reaching FreeType could fail here.
  std::shared_ptr<FT_LibraryRec_> poisoned(reinterpret_cast<FT_Library>(16), [](FT_Library) {});
  // The deleter does nothing, so the made-up address is not handed to FreeType on release either.
  EXPECT_EQ(Font::create(poisoned, "x", {}), nullptr);
  // These bytes are not empty, so they need the real library, which finds no font in them.
  EXPECT_EQ(Font::create(library(), "garbage", {1, 2, 3, 4, 5, 6, 7, 8}), nullptr);
}

TEST(FontTest, FallbackFontHasItsMetricsAndGlyphs) {
  const std::shared_ptr<Font> font = Font::createEmpty(library());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->name(), "_empty_");
  EXPECT_EQ(font->face()->units_per_EM, 1024);
  EXPECT_EQ(font->face()->num_glyphs, 4);
  EXPECT_EQ(font->face()->ascender, 860);
  EXPECT_EQ(font->face()->descender, -276);
  EXPECT_EQ(FT_Get_Char_Index(font->face(), ' '), 3u);

  const text::Glyph space = Font::getGlyph(font, 3);
  // Index 3 is the space, yet the glyph comes back as the shared empty one: index 0, no font and
  // no shape.
  EXPECT_EQ(space.index, 0u);
  EXPECT_EQ(space.font, nullptr);
  EXPECT_EQ(space.shape, nullptr);
  EXPECT_EQ(space, text::emptyGlyph);

  const text::Glyph box = Font::getGlyph(font, 0);
  EXPECT_EQ(box.index, 0u);
  EXPECT_EQ(box.font, font);
  ASSERT_NE(box.shape, nullptr);
  EXPECT_EQ(box.shape->contours.size(), 2u);
  EXPECT_FLOAT_EQ(box.bounds.minX, 0.0f);
  // Bounds are the outline's coordinates divided by 64: 51 becomes 0.796875 and 410 becomes
  // 6.40625.
  EXPECT_FLOAT_EQ(box.bounds.minY, 51.0f / 64);
  EXPECT_FLOAT_EQ(box.bounds.maxX, 410.0f / 64);
  EXPECT_FLOAT_EQ(box.bounds.maxY, 686.0f / 64);
}

TEST(FontTest, GlyphsAreCachedOneShapePerIndex) {
  const std::shared_ptr<Font> font = testfonts::dejavuSans();
  ASSERT_NE(font, nullptr);
  const uint32_t a = FT_Get_Char_Index(font->face(), 'a');
  const text::Glyph first = Font::getGlyph(font, a);
  const text::Glyph second = Font::getGlyph(font, a);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.shape, second.shape);
  EXPECT_GT(first.bounds.width(), 0.0f);

  // Past the glyph count: the index is kept, the outline empty, and the answer cached.
  const auto past = static_cast<uint32_t>(font->face()->num_glyphs);
  const text::Glyph missing = Font::getGlyph(font, past);
  EXPECT_EQ(missing.index, past);
  EXPECT_EQ(missing.font, font);
  ASSERT_NE(missing.shape, nullptr);
  EXPECT_TRUE(missing.shape->contours.empty());
  // An empty outline leaves the minimum above the maximum, so code that tests for a positive width
  // skips it.
  EXPECT_GT(missing.bounds.minX, missing.bounds.maxX);
  EXPECT_EQ(Font::getGlyph(font, past).shape, missing.shape);
}

TEST(FontTest, CacheDoesNotKeepItsFontButHandedOutGlyphsDo) {
  std::shared_ptr<Font> font = testfonts::dejavuSans();
  const std::weak_ptr<Font> watch = font;
  text::Glyph held = Font::getGlyph(font, FT_Get_Char_Index(font->face(), 'b'));
  // This glyph is dropped at once and remains only in the cache, where it must not hold the font.
  Font::getGlyph(font, FT_Get_Char_Index(font->face(), 'c'));
  font.reset();
  ASSERT_FALSE(watch.expired());
  // The glyph's font is still usable.
  EXPECT_EQ(Font::getGlyph(held.font, held.index).shape, held.shape);
  // Gives up the last glyph that owns the font; nothing else may keep it.
  held = text::Glyph{};
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace plimo::scene
