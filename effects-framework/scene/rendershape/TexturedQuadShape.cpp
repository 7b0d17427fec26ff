/*
 * Computes a quad's four corners and texture coordinates from position, size and texture
 * rectangle, in one of two coordinate spaces chosen at construction. The rectangle shrinks or
 * moves the quad itself while the texture coordinates at its edges stay the same, so the smaller
 * quad still shows the same part of the texture.
 */
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::scene {

TexturedQuadShape::TexturedQuadShape(renderer::RenderContext& context,
                                     const renderer::Config& config, bool screenSpace)
    : BaseQuadShape(context, config), screenSpace_(screenSpace) {
  updateGeometry();
}

TexturedQuadShape::~TexturedQuadShape() = default;

void TexturedQuadShape::setPosition(float x, float y) {
  if (position_ == glm::vec2(x, y)) return;
  position_ = {x, y};
  updateGeometry();
}

void TexturedQuadShape::setSize(float width, float height) {
  if (size_ == glm::vec2(width, height)) return;
  size_ = {width, height};
  updateGeometry();
}

void TexturedQuadShape::setTextureRect(float x, float y, float width, float height) {
  if (textureRect_ == glm::vec4(x, y, width, height)) return;
  textureRect_ = {x, y, width, height};
  updateGeometry();
}

// With size (1, 1) at (0, 0), a rectangle (0.25, 0, 0.5, 1) accepts x from 0.25 to 0.75. A
// negative extent accepts nothing, since its end lies before its start.
bool TexturedQuadShape::containsPoint(float x, float y) const {
  const float x0 = position_.x + size_.x * textureRect_.x;
  const float y0 = position_.y + size_.y * textureRect_.y;
  return x0 <= x && x <= x0 + size_.x * textureRect_.z && y0 <= y &&
         y <= y0 + size_.y * textureRect_.w;
}

void TexturedQuadShape::updateGeometry() {
  const auto [rx, ry, rw, rh] =
      std::array<float, 4>{textureRect_.x, textureRect_.y, textureRect_.z, textureRect_.w};
  const auto [s0, s1, t0, t1] = std::array<float, 4>{texCoordBounds_.x, texCoordBounds_.y,
                                                     texCoordBounds_.z, texCoordBounds_.w};
  const float x0 = position_.x + size_.x * rx;
  const float x1 = x0 + size_.x * rw;
  if (screenSpace_) {
    // The unit frame's y runs downwards on screen.
    const float ya = position_.y + size_.y * ry;
    // Position (0.5, 0) with size (0.5, 0.5) gives x from 0 to 1 and y from 1 down to 0, the top
    // right quarter. The corners start at the bottom right here but at the bottom left in the
    // other branch, so each texture coordinate list must keep its own branch's order.
    const float yb = position_.y + size_.y * (ry + rh);
    setPositions({glm::vec3(2 * x1 - 1, 1 - 2 * yb, 0), glm::vec3(2 * x1 - 1, 1 - 2 * ya, 0),
                  glm::vec3(2 * x0 - 1, 1 - 2 * ya, 0), glm::vec3(2 * x0 - 1, 1 - 2 * yb, 0)});
    setTexCoords({glm::vec2(s1, t1), glm::vec2(s1, t0), glm::vec2(s0, t0), glm::vec2(s0, t1)});
  } else {
    // The rectangle's y is measured from the top of the unit square, y = 1.
    const float yb = position_.y + size_.y * (1 - ry - rh);
    const float ya = position_.y + size_.y * (1 - ry);
    setPositions(
        {glm::vec3(x0, yb, 0), glm::vec3(x1, yb, 0), glm::vec3(x1, ya, 0), glm::vec3(x0, ya, 0)});
    setTexCoords({glm::vec2(s0, t1), glm::vec2(s1, t1), glm::vec2(s1, t0), glm::vec2(s0, t0)});
  }
}

void TexturedQuadShape::beginFrame(const DrawParams& params) {
  if (!screenSpace_) {
    BaseRenderShape::beginFrame(params);
    return;
  }
  // Only the model matrix is carried over; the other transform values keep their defaults. The
  // local must outlive the call because DrawParams refers to it.
  TransformParams transform;
  transform.setModelMatrix(params.getTransformParams().modelMatrix());
  BaseRenderShape::beginFrame(
      DrawParams(params.getViewParams(), transform, params.getRenderParams(), kMainPass));
}

}  // namespace plimo::scene
