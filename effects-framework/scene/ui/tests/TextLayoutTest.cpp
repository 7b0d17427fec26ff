/*
 * Lays out short texts in DejaVu Sans and checks lines, words, collected glyphs and scale. Line
 * offsets and bounds are in unscaled font units, while width(), height(), lineAdvance() and the
 * limits in the parameters are in scaled units, so the tests multiply or divide by scale() to
 * compare them. Expected values are derived from the font's own metrics where possible, which
 * keeps the numbers independent of the font's design.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "effects-framework/scene/ui/tests/Fonts.h"
#include "effects-framework/scene/ui/text/TextLayout.h"

namespace plimo::scene::text {
namespace {

// gtest constructs a new fixture for each test, so font_ is requested anew each time and must be
// non-null for the tests that read its face.
class TextLayoutTest : public ::testing::Test {
 protected:
  TextLayout layout(const std::string& text, TextLayoutParams params) {
    return TextLayout(font_, text, params);
  }
  static TextLayoutParams sized(float fontSize = 64) {
    TextLayoutParams params;
    params.fontSize = fontSize;
    return params;
  }
  std::shared_ptr<Font> font_ = testfonts::dejavuSans();
};

TEST_F(TextLayoutTest, EmptyTextAndNullFontGiveNoLines) {
  const TextLayout empty = layout("", sized());
  EXPECT_TRUE(empty.lines().empty());
  EXPECT_EQ(empty.width(), 0.0f);
  EXPECT_EQ(empty.height(), 0.0f);
  const TextLayout none(nullptr, "abc", sized());
  EXPECT_TRUE(none.lines().empty());
  EXPECT_TRUE(none.glyphs().empty());
  EXPECT_EQ(none.glyphCount(), 0);
  // Without a font the scale is still 1, so dividing by it stays valid.
  EXPECT_EQ(none.scale(), 1.0f);
}

TEST_F(TextLayoutTest, LineFeedsMakeParagraphsStackedALineApart) {
  const TextLayout text = layout("a\n\nb", sized(32));
  ASSERT_EQ(text.lines().size(), 3u);
  EXPECT_TRUE(text.lines()[1].words.empty());
  // FreeType gives the height in 1/64 units, hence the division.
  const float lineHeight = static_cast<float>(font_->face()->height) / 64;
  EXPECT_FLOAT_EQ(text.lineAdvance(), text.scale() * lineHeight);
  EXPECT_FLOAT_EQ(text.lines()[1].offset.y - text.lines()[0].offset.y, lineHeight);
  EXPECT_FLOAT_EQ(text.lines()[2].offset.y - text.lines()[1].offset.y, lineHeight);
  // The font size is the distance between lines after scaling, not the em size: at 32 the lines
  // are 32 apart.
  EXPECT_FLOAT_EQ(text.scale(), 32 / lineHeight);
  // Line feeds are not counted as glyphs, and a final one, as checked next, opens no further line.
  EXPECT_EQ(text.glyphCount(), 2);
  EXPECT_EQ(layout("a\n", sized()).lines().size(), 1u);

  // An empty first paragraph stands on its baseline: the text keeps a finite place and size.
  const TextLayout leading = layout("\nb", sized(32));
  ASSERT_EQ(leading.lines().size(), 2u);
  EXPECT_FLOAT_EQ(leading.lines()[0].offset.y, 0.0f);
  EXPECT_FLOAT_EQ(leading.lines()[1].offset.y, lineHeight);
  EXPECT_TRUE(std::isfinite(leading.height()));
  EXPECT_GT(leading.height(), 0.0f);
}

TEST_F(TextLayoutTest, WrappingDropsTrailingBlanksAndStartsWithTheWord) {
  TextLayoutParams params = sized(64);
  params.maxWidth = 200;
  const TextLayout text = layout("one two three four", params);
  // Makes sure that wrapping took place, or the checks in the loop would prove little.
  ASSERT_GT(text.lines().size(), 1u);
  for (const Line& line : text.lines()) {
    ASSERT_FALSE(line.words.empty());
    EXPECT_TRUE(line.words.front().isVisible());
    EXPECT_TRUE(line.words.back().isVisible());
    EXPECT_LE(line.bounds.maxX * text.scale(), 200.0f + 0.01f);
  }
  EXPECT_LE(text.width(), 200.0f + 0.01f);
  // Only the letters count, 3 + 3 + 5 + 4 = 15; the blanks do not.
  EXPECT_EQ(text.glyphCount(), 15);
}

TEST_F(TextLayoutTest, MaxLinesEndsWithTheEllipsis) {
  TextLayoutParams params = sized(64);
  params.maxWidth = 150;
  params.maxLines = 2;
  const TextLayout text = layout("aa bb cc dd ee", params);
  ASSERT_EQ(text.lines().size(), 2u);
  // U+2026 is the ellipsis character. Index 0 would mean that the font lacks it, and the
  // comparison below would then match the missing-glyph box.
  const uint32_t dots = FT_Get_Char_Index(font_->face(), 0x2026);
  ASSERT_NE(dots, 0u);
  EXPECT_EQ(text.lines()[1].words.back().glyphs.back().glyph.index, dots);
  // The ellipsis is not in the source text, so it must also be added to the collected glyphs to be
  // available for drawing.
  EXPECT_EQ(text.glyphs().count(dots), 1u);
}

// DejaVu Sans has no U+4E00: it shapes to glyph 0, the font's box, which blanks share as a key.
TEST_F(TextLayoutTest, EveryGlyphOfAVisibleWordIsCollectedWhateverCameBefore) {
  // The box glyph comes before a blank, after a word and a blank, and after a leading blank,
  // because the order decides which of them reaches key 0 first.
  for (const char* text : {"\xE4\xB8\x80 a", "a \xE4\xB8\x80", " \xE4\xB8\x80"}) {
    SCOPED_TRACE(text);
    const TextLayout laid = layout(text, sized());
    bool sawBox = false;
    for (const Line& line : laid.lines()) {
      for (const Word& word : line.words) {
        if (!word.isVisible()) continue;
        for (const ShapedGlyph& shaped : word.glyphs) {
          const auto found = laid.glyphs().find(shaped.glyph.index);
          ASSERT_NE(found, laid.glyphs().end()) << shaped.glyph.index;
          EXPECT_EQ(found->second, shaped.glyph) << shaped.glyph.index;
          sawBox = sawBox || shaped.glyph.index == 0;
        }
      }
    }
    // Without this the loop could pass having met no box glyph at all.
    EXPECT_TRUE(sawBox);
    ASSERT_EQ(laid.glyphs().count(0), 1u);
    // The entry under 0 must be the one with an outline; a blank's entry left there would make the
    // box invisible.
    EXPECT_NE(laid.glyphs().at(0).shape, nullptr);
  }
}

TEST_F(TextLayoutTest, ScaleToFitReplacesTheFontSize) {
  const TextLayout natural = layout("Wide text", sized(10));
  // Dividing out the scale gives the line's width in font units, from which the fitted scales are
  // predicted.
  const float widthUnits = natural.width() / natural.scale();
  // Both sizes must end at the same scale, which shows that the font size no longer matters once
  // fitting applies.
  for (float fontSize : {10.0f, 300.0f}) {
    TextLayoutParams params = sized(fontSize);
    params.scaleToFit = true;
    params.maxWidth = 100;
    const TextLayout fitted = layout("Wide text", params);
    EXPECT_FLOAT_EQ(fitted.scale(), 100 / widthUnits);
    EXPECT_NEAR(fitted.width(), 100, 1e-3);
  }
  // A box a quarter of the widest line: scale 0.25.
  TextLayoutParams quarter = sized(10);
  quarter.scaleToFit = true;
  quarter.maxWidth = widthUnits / 4;
  EXPECT_FLOAT_EQ(layout("Wide text", quarter).scale(), 0.25f);
  // Nothing to fit (blanks only): the font-size scale stays, finite.
  TextLayoutParams blanks = sized(10);
  blanks.scaleToFit = true;
  blanks.maxWidth = 100;
  blanks.maxHeight = 50;
  const TextLayout spaces = layout("   ", blanks);
  EXPECT_FLOAT_EQ(spaces.scale(), natural.scale());
  EXPECT_TRUE(std::isfinite(spaces.height()));
}

TEST_F(TextLayoutTest, HeightLimitKeepsAtLeastOneLine) {
  TextLayoutParams params = sized(64);
  params.maxWidth = 100;
  // Lines are 64 apart, so a second would need 128 and is dropped. The later limit of 5 is below
  // even one line, yet the first is kept.
  params.maxHeight = 70;
  EXPECT_EQ(layout("aa bb cc dd", params).lines().size(), 1u);
  params.maxHeight = 5;
  EXPECT_EQ(layout("aa bb cc dd", params).lines().size(), 1u);
}

TEST_F(TextLayoutTest, AlignmentFollowsDirectionAndVerticalPlacesTheBottom) {
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  TextLayoutParams params = sized(64);
  params.maxWidth = 1000;
  params.textAlignment = 0;
  const TextLayout left = layout(hebrew, params);
  ASSERT_EQ(left.lines().size(), 1u);
  const Line& l = left.lines()[0];
  EXPECT_EQ(l.direction, kRightToLeft);
  // Offsets are unscaled, so the box width of 1000 is converted before comparing.
  const float boxWidth = 1000 / left.scale();
  // Alignment 0 means the start in reading direction: a right-to-left line is pushed against the
  // right side of the box.
  EXPECT_FLOAT_EQ(l.offset.x, boxWidth - l.bounds.width());
  params.textAlignment = 2;
  const TextLayout right = layout(hebrew, params);
  const Line& r = right.lines()[0];
  // Alignment 2 is the end, here the left side. The offset cancels minX so that the visible part
  // begins at 0.
  EXPECT_FLOAT_EQ(r.offset.x, -r.bounds.minX);

  TextLayoutParams bottom = sized(64);
  bottom.maxHeight = 500;
  bottom.verticalAlignment = 2;
  const TextLayout placed = layout("ab\ncd", bottom);
  const Line& last = placed.lines().back();
  // Offsets grow downwards while glyph bounds grow upwards, so the lowest point of the line is the
  // offset minus minY. It must meet the bottom of the box, 500 in scaled units.
  EXPECT_NEAR(last.offset.y - last.bounds.minY, 500 / placed.scale(), 1e-3);

  // The first value past the known ones; the layout throws during construction instead of falling
  // back to a default.
  bottom.verticalAlignment = 3;
  try {
    layout("ab", bottom);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unhandled value");
  }
}

}  // namespace
}  // namespace plimo::scene::text
