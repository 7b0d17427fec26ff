// Fonts from effect packages and texts from documents and scripts are outside input: every
// truncation of the fallback font and mutated DejaVu Sans files go through font creation, glyph
// loading, shaping, layout and rasterisation (null or a working font, nothing read out of
// bounds under AddressSanitizer); malformed and huge texts and NaN or negative sizes lay out.
#include <cfloat>
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <msdfgen/Shape.h>

#include "effects-framework/scene/ui/tests/Fonts.h"
#include "effects-framework/scene/ui/text/RasterizeGlyph.h"
#include "effects-framework/scene/ui/text/TextLayout.h"

namespace plimo::scene {
namespace {

constexpr int kMutants = 2000;

// Everything a text shape would do with the font, on a small text.
void exercise(const std::shared_ptr<Font>& font) {
  const auto count = static_cast<uint32_t>(std::max<FT_Long>(font->face()->num_glyphs, 1));
  for (uint32_t index : {0u, 1u, count / 2, count - 1, count + 3}) {
    const text::Glyph glyph = Font::getGlyph(font, index);
    if (glyph.shape && glyph.bounds.width() > 0 && index == count / 2) {
      const text::detail::GlyphRegion region = text::rasterizeGlyph(glyph, *glyph.shape);
      EXPECT_LE(region.rect.z, 48.0f);
      EXPECT_LE(region.rect.w, 48.0f);
    }
  }
  text::TextLayoutParams params;
  params.fontSize = 20;
  params.maxWidth = 60;
  params.maxLines = 3;
  const text::TextLayout layout(font, "Hag gy\nW\xC3\xA9 \xE2\x80\xA6!", params);
  EXPECT_LE(layout.lines().size(), 3u);
}

TEST(HostileInputTest, EveryTruncationOfTheFallbackFont) {
  const char* path = std::getenv("FALLBACK_FONT");
  ASSERT_NE(path, nullptr) << "FALLBACK_FONT names the generated fallback font";
  const std::vector<uint8_t> whole = testfonts::readFile(path);
  ASSERT_GT(whole.size(), 100u);
  int opened = 0;
  for (size_t length = 0; length < whole.size(); ++length) {
    const std::shared_ptr<Font> font = Font::create(
        testfonts::library(), "cut", std::vector<uint8_t>(whole.begin(), whole.begin() + length));
    if (!font) continue;
    ++opened;
    exercise(font);
  }
  const std::shared_ptr<Font> full = Font::create(testfonts::library(), "whole", whole);
  ASSERT_NE(full, nullptr);
  exercise(full);
  RecordProperty("opened", opened);
}

TEST(HostileInputTest, MutatedDejaVuSans) {
  const std::vector<uint8_t> original =
      testfonts::readFile(testfonts::dejavuPath("DejaVuSans.ttf"));
  ASSERT_GT(original.size(), 100000u);
  std::mt19937 random(20);
  std::uniform_int_distribution<size_t> position(0, original.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> edits(1, 24);
  int opened = 0;
  for (int i = 0; i < kMutants; ++i) {
    std::vector<uint8_t> bytes = original;
    const int n = edits(random);
    for (int e = 0; e < n; ++e) {
      // Table directories and glyph data are the interesting targets: bias half the edits there.
      const size_t at = e % 2 ? position(random) % 4096 : position(random);
      bytes[at] = static_cast<uint8_t>(byte(random));
    }
    if (i % 10 == 0) bytes.resize(position(random));
    const std::shared_ptr<Font> font =
        Font::create(testfonts::library(), "mutant", std::move(bytes));
    if (!font) continue;
    ++opened;
    exercise(font);
  }
  EXPECT_GT(opened, kMutants / 2);
}

TEST(HostileInputTest, MalformedAndHugeTextsAndBadSizes) {
  const std::shared_ptr<Font> font = testfonts::dejavuSans();
  text::TextLayoutParams params;
  params.fontSize = 16;
  params.maxWidth = 300;
  const text::TextLayout broken(font, "\xFF\xFE\xC3(\xE2\x82 a\xF0\x9F\x98\x80\xED\xA0\x80",
                                params);
  EXPECT_GT(broken.glyphCount(), 0);

  std::string huge;
  for (int i = 0; i < 4000; ++i) huge += "word ";
  const text::TextLayout big(font, huge, params);
  EXPECT_EQ(big.glyphCount(), 16000);
  EXPECT_GT(big.lines().size(), 100u);
  const text::TextLayout unbroken(font, std::string(20000, 'x'), params);
  EXPECT_EQ(unbroken.glyphCount(), 20000);

  for (float bad : {NAN, -5.0f, 0.0f, INFINITY, -INFINITY}) {
    for (bool fit : {false, true}) {
      text::TextLayoutParams odd;
      odd.fontSize = bad;
      odd.maxWidth = bad;
      odd.maxHeight = std::isnan(bad) ? 40.0f : bad;
      odd.lineSpacing = bad;
      odd.maxLines = -3;
      odd.scaleToFit = fit;
      const text::TextLayout layout(font, "ab cd\nef", odd);
      EXPECT_EQ(layout.glyphCount(), 6);
      (void)layout.width();
      (void)layout.height();
    }
  }
  text::Glyph nanGlyph = Font::getGlyph(font, FT_Get_Char_Index(font->face(), 'o'));
  nanGlyph.bounds.maxX = NAN;
  const text::detail::GlyphRegion region = text::rasterizeGlyph(nanGlyph, *nanGlyph.shape);
  EXPECT_EQ(region.bitmap.width(), 48);
}

}  // namespace
}  // namespace plimo::scene
