/*
 * Turns a text into placed lines within the constructor: paragraphs are shaped, then scaled as a
 * whole or wrapped into the box, cut to the line limit, placed and aligned, and their glyphs
 * collected. The steps share one list of lines in layout units, and the scale carries the result
 * to the caller's units. Cutting changes what is measured afterwards, so vertical placement
 * follows it, and alignment comes last because it adds its shift to the placed baselines.
 */
#include "effects-framework/scene/ui/text/TextLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "effects-framework/scene/ui/text/TextShaper.h"

namespace plimo::scene::text {
namespace {

constexpr float kFontUnitsPerLayoutUnit = 64.0f;
// Wrapping tolerates this much overshoot of the box.
constexpr float kWrapTolerance = 0.0001f;

bool positive(float v) { return v > 0; }

// An empty text gives no paragraph and a final line feed adds none, while an empty paragraph in
// between is kept.
std::vector<std::string> paragraphsOf(const std::string& text) {
  std::vector<std::string> paragraphs;
  std::istringstream in(text);
  std::string paragraph;
  while (std::getline(in, paragraph, '\n')) paragraphs.push_back(paragraph);
  return paragraphs;
}

bool outside(glm::vec2 point, const math::Box2& box) {
  return point.x < box.minX - kWrapTolerance || point.x > box.maxX + kWrapTolerance ||
         point.y < box.minY - kWrapTolerance || point.y > box.maxY + kWrapTolerance;
}

// A line without visible words has no bounds; it then stands on its baseline with no extent,
// so that an empty first or last paragraph does not throw the text to the end of the float range.
float topOf(const Line& line) { return isBlank(line.bounds) ? 0.0f : line.bounds.maxY; }
float bottomOf(const Line& line) { return isBlank(line.bounds) ? 0.0f : line.bounds.minY; }
float leftOf(const Line& line) { return isBlank(line.bounds) ? 0.0f : line.bounds.minX; }

bool reversedWords(TextDirection direction) {
  return direction == kRightToLeft || direction == kBottomToTop;
}

}  // namespace

TextLayout::TextLayout(std::shared_ptr<Font> font, const std::string& text,
                       const TextLayoutParams& params)
    : font_(std::move(font)), params_(params) {
  if (!font_) return;
  const float fontLine = static_cast<float>(font_->face()->height) / kFontUnitsPerLayoutUnit;
  // A face height of 2048 makes a font line of 32 layout units; a font size of 16 then gives scale
  // 0.5, so a maxWidth of 100 becomes 200 units.
  scale_ = params_.fontSize / fontLine;
  lineHeight_ = positive(params_.lineSpacing) ? params_.lineSpacing / scale_ : fontLine;
  const float w = positive(params_.maxWidth) ? params_.maxWidth / scale_ : FLT_MAX;
  const float h = positive(params_.maxHeight) ? params_.maxHeight / scale_ : FLT_MAX;

  TextShaper shaper(font_);
  for (const std::string& paragraph : paragraphsOf(text)) {
    lines_.push_back(shaper.shapeLine(paragraph, {w, h}));
  }
  if (lines_.empty()) return;

  const bool limited = positive(params_.maxWidth) || positive(params_.maxHeight);
  if (params_.scaleToFit && limited) {
    // Cut first, so that the ellipsis counts in the width to fit.
    truncateLines(shaper, params_.maxLines);
    const float widest = widestLine();
    const float tall = textHeight();
    const float byWidth = positive(params_.maxWidth) ? params_.maxWidth / widest : 0.0f;
    float fitted = byWidth;
    if (positive(params_.maxHeight)) {
      const float byHeight = params_.maxHeight / tall;
      // The tighter limit wins: 100 over a width of 200 gives 0.5, 30 over a height of 40 gives
      // 0.75, so 0.5 stays. A byWidth of 0 means no width limit.
      if (byHeight < byWidth || byWidth == 0) fitted = byHeight;
    }
    // A text without width or height (only blanks) has nothing to fit: keep the font size.
    if (std::isfinite(fitted) && fitted > 0) scale_ = fitted;
  } else if (limited) {
    wrapLines(math::Box2{0, 0, w, h});
    placeLinesVertically();
    size_t fitting = 0;
    for (const Line& line : lines_) {
      if (line.offset.y - bottomOf(line) > h) break;
      ++fitting;
    }
    // The first line stays even when it is taller than the box.
    lines_.resize(std::max<size_t>(fitting, 1));
  }
  // Does nothing after the scaled branch, whose lines are already within the count, so no second
  // ellipsis is added.
  truncateLines(shaper, params_.maxLines);
  placeLinesVertically();
  // Computed afresh because fitting may have changed the scale. The box is at least as large as
  // the text, which keeps the free space for alignment from going negative.
  const float boxWidth =
      positive(params_.maxWidth) ? std::max(params_.maxWidth / scale_, widestLine()) : widestLine();
  const float boxHeight = positive(params_.maxHeight)
                              ? std::max(params_.maxHeight / scale_, textHeight())
                              : textHeight();
  const math::Box2 box{0, 0, boxWidth, boxHeight};
  alignLines(params_.textAlignment, params_.verticalAlignment, box);

  for (const Line& line : lines_) {
    for (const Word& word : line.words) {
      const bool visible = word.isVisible();
      for (const ShapedGlyph& shaped : word.glyphs) {
        // Blanks are the empty glyph, whose index 0 is also the font's missing-character box:
        // a glyph with a font takes the key from the empty one, so the box gets rasterised.
        const auto [entry, added] = glyphs_.try_emplace(shaped.glyph.index, shaped.glyph);
        if (!added && !entry->second.font && shaped.glyph.font) entry->second = shaped.glyph;
        if (visible) ++glyphCount_;
      }
    }
  }
}

float TextLayout::widestLine() const {
  float widest = 0;
  for (const Line& line : lines_) widest = std::max(widest, line.bounds.width());
  return widest;
}

float TextLayout::textHeight() const {
  if (lines_.empty()) return 0;
  return topOf(lines_.front()) - bottomOf(lines_.back()) +
         static_cast<float>(lines_.size() - 1) * lineHeight_;
}

float TextLayout::width() const { return widestLine() * scale_; }

float TextLayout::height() const { return textHeight() * scale_; }

void TextLayout::wrapLines(const math::Box2& box) {
  std::vector<Line> wrapped;
  for (Line& input : lines_) {
    const bool reversed = reversedWords(input.direction);
    Line current;
    const auto emit = [&] {
      // Blanks that end a line are dropped and their advances taken off the pen; the bounds never
      // included them.
      while (!current.words.empty() && !current.words.back().isVisible()) {
        current.pen -= current.words.back().advance;
        current.words.pop_back();
      }
      current.direction = input.direction;
      if (reversed) std::reverse(current.words.begin(), current.words.end());
      wrapped.push_back(std::move(current));
      current = Line{};
    };
    const size_t count = input.words.size();
    for (size_t i = 0; i < count; ++i) {
      // Words of a reversed line are stored in visual order, so reading starts at the back; emit
      // turns the finished line round again.
      Word& word = input.words[reversed ? count - 1 - i : i];
      const glm::vec2 corner(word.bounds.maxX + current.pen.x, word.bounds.maxY + current.pen.y);
      // In a box 100 wide, a word reaching 48 from pen 70 ends at 118 and starts a new line. A
      // blank word never does, nor does the first word of a line.
      if (word.isVisible() && !current.words.empty() && outside(corner, box)) emit();
      current.addWord(std::move(word));
    }
    // Runs for a paragraph without words too, so an empty paragraph keeps its line.
    emit();
  }
  lines_ = std::move(wrapped);
}

void TextLayout::truncateLines(TextShaper& shaper, int32_t count) {
  if (count <= 0 || lines_.size() <= static_cast<size_t>(count)) return;
  lines_.resize(static_cast<size_t>(count));
  const Line dots = shaper.shapeLine(ellipsis, {FLT_MAX, FLT_MAX});
  if (!dots.words.empty()) lines_.back().addWord(dots.words.front());
}

void TextLayout::placeLinesVertically() {
  if (lines_.empty()) return;
  // In y-down space this puts the upper edge of the first line at 0: top 20 and line height 32
  // give baselines 20, 52 and 84.
  const float top = topOf(lines_.front());
  for (size_t k = 0; k < lines_.size(); ++k) {
    lines_[k].offset.y = top + static_cast<float>(k) * lineHeight_;
  }
}

void TextLayout::alignLines(int32_t horizontal, int32_t vertical, const math::Box2& box) {
  const Line& last = lines_.back();
  // Space under the last line: box 100, baseline 84 and bottom -5 leave 11, so centering shifts by
  // 5.5.
  const float freeHeight = box.maxY + bottomOf(last) - last.offset.y;
  float shift = 0;
  switch (vertical) {
    case 0:
      break;
    case 1:
      shift = freeHeight * 0.5f;
      break;
    case 2:
      shift = freeHeight;
      break;
    default:
      throw std::runtime_error("unhandled value");
  }
  const float boxWidth = box.width();
  for (Line& line : lines_) {
    line.offset.y += shift;
    const float w = line.bounds.width();
    switch (horizontal) {
      case 1:
        line.offset.x = (boxWidth - w) * 0.5f;
        break;
      case 0:
        line.offset.x = line.direction == kRightToLeft ? boxWidth - w : -leftOf(line);
        break;
      case 2:
        line.offset.x = line.direction == kLeftToRight ? boxWidth - w : -leftOf(line);
        break;
      default:
        line.offset.x = -leftOf(line);
        break;
    }
  }
}

}  // namespace plimo::scene::text
