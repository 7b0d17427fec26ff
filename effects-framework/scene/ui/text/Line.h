// Shaped text in layout units (font units / 64, y up, the baseline at 0): glyphs with their
// shaping offsets and advances, words (maximal runs of visible or of blank glyphs) with their
// bounds, and lines of words with the pen that their advances add up to.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene::text {

// The direction HarfBuzz settled on: 0 left to right, 1 right to left, 2 top to bottom,
// 3 bottom to top.
using TextDirection = int32_t;
inline constexpr TextDirection kLeftToRight = 0;
inline constexpr TextDirection kRightToLeft = 1;
inline constexpr TextDirection kTopToBottom = 2;
inline constexpr TextDirection kBottomToTop = 3;

struct ShapedGlyph {
  Glyph glyph;
  // Byte offset of the glyph's first character in the paragraph.
  uint32_t cluster = 0;
  glm::vec2 offset{0.0f};
  glm::vec2 advance{0.0f};
};

// Extends `box` by `other` moved by `by`; an empty `other` changes nothing.
FXENGINE_EXPORT void extendBox(math::Box2& box, const math::Box2& other, glm::vec2 by);
// Empty on either axis.
inline bool isBlank(const math::Box2& box) { return box.minX > box.maxX || box.minY > box.maxY; }

struct FXENGINE_EXPORT Word {
  // In visual order.
  std::vector<ShapedGlyph> glyphs;
  // Glyph bounds placed at their pens plus offsets; empty for a blank word.
  math::Box2 bounds = math::Box2::empty();
  glm::vec2 advance{0.0f};

  bool isVisible() const { return !isBlank(bounds); }
};

struct FXENGINE_EXPORT Line {
  std::vector<Word> words;
  TextDirection direction = kLeftToRight;
  // The visible words placed at their pens.
  math::Box2 bounds = math::Box2::empty();
  // Pen start x and baseline y in the layout's y-down space; set by the layout.
  glm::vec2 offset{0.0f};
  glm::vec2 pen{0.0f};

  // Appends the word, extends the bounds by its bounds placed at the pen, advances the pen.
  void addWord(Word word);
};

}  // namespace plimo::scene::text
