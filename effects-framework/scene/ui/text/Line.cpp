#include "effects-framework/scene/ui/text/Line.h"

#include <algorithm>

namespace plimo::scene::text {

void extendBox(math::Box2& box, const math::Box2& other, glm::vec2 by) {
  if (isBlank(other)) return;
  box.minX = std::min(box.minX, other.minX + by.x);
  box.minY = std::min(box.minY, other.minY + by.y);
  box.maxX = std::max(box.maxX, other.maxX + by.x);
  box.maxY = std::max(box.maxY, other.maxY + by.y);
}

void Line::addWord(const Word& word) {
  words.push_back(word);
  extendBox(bounds, word.bounds, pen);
  pen += word.advance;
}

}  // namespace plimo::scene::text
