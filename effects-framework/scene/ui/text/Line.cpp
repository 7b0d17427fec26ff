/*
 * Builds a line word by word: the box helper grows the line's bounds by each visible word, shifted
 * to the pen that the earlier advances add up to.
 */
#include "effects-framework/scene/ui/text/Line.h"

#include <algorithm>
#include <utility>

namespace plimo::scene::text {

void extendBox(math::Box2& box, const math::Box2& other, glm::vec2 by) {
  if (isBlank(other)) return;
  box.minX = std::min(box.minX, other.minX + by.x);
  box.minY = std::min(box.minY, other.minY + by.y);
  box.maxX = std::max(box.maxX, other.maxX + by.x);
  box.maxY = std::max(box.maxY, other.maxY + by.y);
}

void Line::addWord(Word word) {
  extendBox(bounds, word.bounds, pen);
  pen += word.advance;
  words.push_back(std::move(word));
}

}  // namespace plimo::scene::text
