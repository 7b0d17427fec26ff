/*
 * Shapes short strings with real fonts and checks the words, glyphs, pen and bounds of the
 * resulting Line. Apart from one fixed advance width, expected positions come from comparing parts
 * of a line with its totals, or a cut line with an uncut one. Sizes are asserted before elements
 * are indexed, because a failed ASSERT ends the test while a failed EXPECT runs on into the next
 * line.
 */
#include <cfloat>

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include "effects-framework/scene/ui/tests/Fonts.h"
#include "effects-framework/scene/ui/text/TextShaper.h"

namespace plimo::scene::text {
namespace {

constexpr glm::vec2 kNoLimit{FLT_MAX, FLT_MAX};

// The pointers lead into the line's own vectors, so the Line must be a named object that outlives
// the result; a temporary would leave them dangling.
std::vector<const ShapedGlyph*> glyphsOf(const Line& line) {
  std::vector<const ShapedGlyph*> all;
  for (const Word& word : line.words) {
    for (const ShapedGlyph& g : word.glyphs) all.push_back(&g);
  }
  return all;
}

TEST(TextShaperTest, MonospaceAdvancesAndGlyphIndices) {
  const std::shared_ptr<Font> font = testfonts::dejavuSansMono();
  ASSERT_NE(font, nullptr);
  TextShaper shaper(font);
  const std::string text = "Hello world";
  const Line line = shaper.shapeLine(text, kNoLimit);
  const auto glyphs = glyphsOf(line);
  ASSERT_EQ(glyphs.size(), text.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // 1233 font units are 1233 / 64 = 19.265625 layout units. The space has this advance too,
    // although its glyph is emptyGlyph.
    EXPECT_FLOAT_EQ(glyphs[i]->advance.x, 1233.0f / 64);
    EXPECT_EQ(glyphs[i]->cluster, i);
    if (text[i] == ' ') {
      // Equality looks at font address and index alone, so this holds only if the space has no
      // font and index 0.
      EXPECT_EQ(glyphs[i]->glyph, emptyGlyph);
    } else {
      EXPECT_EQ(glyphs[i]->glyph.index, FT_Get_Char_Index(font->face(), text[i]));
      EXPECT_EQ(glyphs[i]->glyph.font, font);
    }
  }
  EXPECT_EQ(line.direction, kLeftToRight);
  EXPECT_FLOAT_EQ(line.pen.x, 11 * 1233.0f / 64);
}

TEST(TextShaperTest, WordsAreRunsOfVisibleOrBlankGlyphs) {
  TextShaper shaper(testfonts::dejavuSans());
  const Line line = shaper.shapeLine("ab cd", kNoLimit);
  ASSERT_EQ(line.words.size(), 3u);
  EXPECT_TRUE(line.words[0].isVisible());
  EXPECT_FALSE(line.words[1].isVisible());
  EXPECT_TRUE(line.words[2].isVisible());
  float sum = 0;
  for (const ShapedGlyph* g : glyphsOf(line)) sum += g->advance.x;
  EXPECT_FLOAT_EQ(line.pen.x, sum);
  // The bounds end at the last visible glyph, not at the pen.
  const float lastStart = line.words[0].advance.x + line.words[1].advance.x;
  // A word's bounds count from the word's own start, so the third word's are shifted by the
  // advances of the two before it.
  EXPECT_FLOAT_EQ(line.bounds.maxX, lastStart + line.words[2].bounds.maxX);
  EXPECT_FLOAT_EQ(line.bounds.minX, line.words[0].bounds.minX);

  const Line twoSpaces = shaper.shapeLine("ab  cd", kNoLimit);
  ASSERT_EQ(twoSpaces.words.size(), 3u);
  EXPECT_EQ(twoSpaces.words[1].glyphs.size(), 2u);

  const Line leading = shaper.shapeLine(" ab", kNoLimit);
  ASSERT_EQ(leading.words.size(), 2u);
  EXPECT_FALSE(leading.words[0].isVisible());

  const Line empty = shaper.shapeLine("", kNoLimit);
  EXPECT_TRUE(empty.words.empty());
  EXPECT_TRUE(isBlank(empty.bounds));
}

TEST(TextShaperTest, LongWordIsCutAtTheWidthLimit) {
  TextShaper shaper(testfonts::dejavuSans());
  const Line whole = shaper.shapeLine("abcdefghijkl", kNoLimit);
  const Line cut = shaper.shapeLine("abcdefghijkl", {30.0f, FLT_MAX});
  ASSERT_EQ(whole.words.size(), 1u);
  ASSERT_GT(cut.words.size(), 2u);
  size_t glyphs = 0;
  for (const Word& word : cut.words) {
    EXPECT_TRUE(word.isVisible());
    // One glyph cannot be cut further, so a single-glyph word may be wider than the limit.
    if (word.glyphs.size() > 1) {
      EXPECT_LE(word.bounds.width(), 30.0f);
    }
    glyphs += word.glyphs.size();
  }
  EXPECT_EQ(glyphs, 12u);
  EXPECT_FLOAT_EQ(cut.pen.x, whole.pen.x);
}

TEST(TextShaperTest, HebrewParagraphIsRightToLeftInVisualOrder) {
  const std::string text = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
  // ICU agrees on the paragraph's base direction.
  EXPECT_EQ(ubidi_getBaseDirection(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", -1),
            UBIDI_RTL);
  TextShaper shaper(testfonts::dejavuSans());
  const Line line = shaper.shapeLine(text, kNoLimit);
  EXPECT_EQ(line.direction, kRightToLeft);
  const auto glyphs = glyphsOf(line);
  // Four letters, a space and four letters make 9 glyphs out of 17 bytes, as each Hebrew letter
  // takes two bytes in UTF-8.
  ASSERT_EQ(glyphs.size(), 9u);
  // Visual order: the last character comes first.
  for (size_t i = 1; i < glyphs.size(); ++i) EXPECT_LT(glyphs[i]->cluster, glyphs[i - 1]->cluster);
  ASSERT_EQ(line.words.size(), 3u);
}

}  // namespace
}  // namespace plimo::scene::text
