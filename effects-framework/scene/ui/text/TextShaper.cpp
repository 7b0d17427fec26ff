/*
 * Shapes one paragraph with HarfBuzz and walks the resulting glyphs in visual order, collecting
 * them in a working word. The word goes to the line when the glyphs change between visible and
 * blank, or when a visible word would grow too wide. The HarfBuzz font and buffer are kept and
 * reused between calls, so calls on one shaper must not overlap.
 */
#include "effects-framework/scene/ui/text/TextShaper.h"

#include <climits>

#include <hb-ft.h>
#include <hb.h>

namespace plimo::scene::text {
namespace {

constexpr float kPositionScale = 1.0f / 64.0f;

TextDirection directionOf(hb_direction_t direction) {
  switch (direction) {
    case HB_DIRECTION_RTL:
      return kRightToLeft;
    case HB_DIRECTION_TTB:
      return kTopToBottom;
    case HB_DIRECTION_BTT:
      return kBottomToTop;
    default:
      return kLeftToRight;
  }
}

}  // namespace

void LineBuilder::flushWord() {
  line.addWord(std::move(word));
  // A moved-from word has no dependable content, so it is replaced before the next glyph.
  word = Word{};
}

TextShaper::TextShaper(std::shared_ptr<Font> font)
    : font_(std::move(font)),
      hbFont_(hb_ft_font_create_referenced(font_->face()), hb_font_destroy),
      buffer_(hb_buffer_create(), hb_buffer_destroy) {}

Line TextShaper::shapeLine(const std::string& text, glm::vec2 maxSize) {
  if (text.empty()) return Line{};
  hb_buffer_t* buffer = buffer_.get();
  hb_buffer_reset(buffer);
  // HarfBuzz takes an int length; longer paragraphs are shaped up to that.
  const int length =
      text.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
  hb_buffer_add_utf8(buffer, text.data(), length, 0, length);
  // Has to follow the text and precede shaping: script and direction are guessed from the buffer's
  // content.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(hbFont_.get(), buffer, nullptr, 0);
  hb_buffer_normalize_glyphs(buffer);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

  LineBuilder builder{maxSize, Line{}, Word{}};
  builder.line.direction = directionOf(hb_buffer_get_direction(buffer));
  for (unsigned int i = 0; i < count; ++i) {
    // After shaping, codepoint holds the font's glyph index, no longer a character.
    ShapedGlyph shaped{Font::getGlyph(font_, infos[i].codepoint), infos[i].cluster,
                       glm::vec2(positions[i].x_offset, positions[i].y_offset) * kPositionScale,
                       glm::vec2(positions[i].x_advance, positions[i].y_advance) * kPositionScale};
    Word& word = builder.word;
    const bool glyphBlank = isBlank(shaped.glyph.bounds);
    if (!word.glyphs.empty()) {
      const bool wordBlank = isBlank(word.bounds);
      // Width from the word's left edge if this glyph joined: pen 91, glyph maxX 12 and word minX
      // 2 give 101, which a limit of 100 cuts.
      const bool tooWide = !wordBlank && word.advance.x + shaped.glyph.bounds.maxX +
                                                 shaped.offset.x - word.bounds.minX >
                                             maxSize.x;
      if (glyphBlank != wordBlank || tooWide) builder.flushWord();
    }
    Word& current = builder.word;
    extendBox(current.bounds, shaped.glyph.bounds, current.advance + shaped.offset);
    current.advance += shaped.advance;
    current.glyphs.push_back(std::move(shaped));
  }
  // No later glyph closes the last word.
  if (!builder.word.glyphs.empty()) builder.flushWord();
  return std::move(builder.line);
}

}  // namespace plimo::scene::text
