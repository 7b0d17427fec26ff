// Axis-aligned boxes shared across the engine: Box2 (float rectangle, maxima inclusive) for text,
// layout and script bounds, Box2i (pixel box, maxima exclusive) for changed image regions, and
// Box3 (float 3-D box) for geometry bounds. The empty boxes extend to exactly their first point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo::math {

struct Box2 {
  float minX;
  float minY;
  float maxX;
  float maxY;

  // Minima at the largest float, maxima at its negative.
  static constexpr Box2 empty() {
    constexpr float kLargest = std::numeric_limits<float>::max();
    return {kLargest, kLargest, -kLargest, -kLargest};
  }
  static Box2 fromPositionAndSize(float x, float y, float width, float height) {
    return {x, y, x + width, y + height};
  }

  bool isInverted() const { return minX > maxX || minY > maxY; }
  // 0 when the box is inverted on either axis.
  float width() const { return isInverted() ? 0.0f : maxX - minX; }
  float height() const { return isInverted() ? 0.0f : maxY - minY; }
};

// All four values 0: the available box of a layout element that has no parent frame. A
// constant, so it holds its value before any code runs.
inline constexpr Box2 zeroBox{0.0f, 0.0f, 0.0f, 0.0f};

struct Box2i {
  int32_t minX;
  int32_t minY;
  int32_t maxX;
  int32_t maxY;

  // The start of an accumulation: extending it by pixels yields their bounding box.
  static Box2i empty() {
    return {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  }
  static Box2i fromPositionAndSize(glm::ivec2 position, glm::ivec2 size) {
    return {position.x, position.y, position.x + size.x, position.y + size.y};
  }
  static Box2i ofPixel(glm::ivec2 position) { return fromPositionAndSize(position, {1, 1}); }

  bool isEmpty() const { return minX >= maxX || minY >= maxY; }
  // The last row inside the box.
  int32_t lastY() const { return maxY - 1; }
  int32_t width() const { return isEmpty() ? 0 : maxX - minX; }
  int32_t height() const { return isEmpty() ? 0 : maxY - minY; }
  int32_t area() const { return isEmpty() ? 0 : width() * height(); }

  void extendByPixel(glm::ivec2 position) {
    minX = std::min(minX, position.x);
    maxX = std::max(maxX, position.x + 1);
    minY = std::min(minY, position.y);
    maxY = std::max(maxY, position.y + 1);
  }
  // The result may be empty, and then inverted.
  void intersect(const Box2i& other) {
    minX = std::max(minX, other.minX);
    maxX = std::min(maxX, other.maxX);
    minY = std::max(minY, other.minY);
    maxY = std::min(maxY, other.maxY);
  }
};

struct FXENGINE_EXPORT Box3 {
  glm::vec3 min;
  glm::vec3 max;

  Box3(glm::vec3 minimum, glm::vec3 maximum) : min(minimum), max(maximum) {}
  // The rectangle at z = 0.
  explicit Box3(const Box2& box) : min(box.minX, box.minY, 0.0f), max(box.maxX, box.maxY, 0.0f) {}

  // Every component of min at the largest float, of max at its negative.
  static Box3 empty() {
    constexpr float kLargest = std::numeric_limits<float>::max();
    return Box3(glm::vec3(kLargest), glm::vec3(-kLargest));
  }

  // The eight corners in a fixed order that callers rely on (see Box.cpp).
  std::vector<glm::vec3> corners() const;
  // The corners mapped as affine points by `transform`; its last row is ignored, no divide by w.
  std::vector<glm::vec3> transformedCorners(glm::mat4 transform) const;
};

}  // namespace plimo::math
