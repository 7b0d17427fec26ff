/*
 * Keeps four vertices and a fixed four-index strip in the geometry it inherits. The constructor
 * swaps the base's position-only data for one with texture coordinates and sizes the streams
 * before the setters write into them. setCornersFromMatrix ends in setPositions, which rewrites
 * the vertices and the bounding box together.
 */
#include "effects-framework/scene/rendershape/BaseQuadShape.h"

namespace plimo::scene {
namespace {

constexpr int kCorners = 4;
// The strip 1, 2, 0 / 2, 0, 3 covers the quad for every placement the shapes use.
constexpr short kStripIndices[kCorners] = {1, 2, 0, 3};

}  // namespace

BaseQuadShape::BaseQuadShape(renderer::RenderContext& context, const renderer::Config& config)
    : BaseRenderShape(context, config) {
  renderData_ = createRenderData(context, config, true, 1);
  resizeRenderData(kCorners, kCorners);
  setPositions(
      {glm::vec3(1, -1, 0), glm::vec3(1, 1, 0), glm::vec3(-1, 1, 0), glm::vec3(-1, -1, 0)});
  setTexCoords({glm::vec2(1, 0), glm::vec2(1, 1), glm::vec2(0, 1), glm::vec2(0, 0)});
  renderData_->indexStream->putShort(renderer::LayoutField::kIndex, kStripIndices, 0, 0, kCorners);
}

BaseQuadShape::~BaseQuadShape() = default;

void BaseQuadShape::setPositions(const std::array<glm::vec3, 4>& positions) {
  renderData_->vertexStreams.at(renderer::LayoutField::kPosition)
      .putFloat(renderer::LayoutField::kPosition, &positions[0].x, 0, 0, kCorners);
  // Starting from the empty box, the first corner replaces both bounds, so nothing of the former
  // placement stays.
  boundingBox_ = math::Box3::empty();
  for (const glm::vec3& p : positions) {
    boundingBox_.min = glm::min(boundingBox_.min, p);
    boundingBox_.max = glm::max(boundingBox_.max, p);
  }
}

void BaseQuadShape::setTexCoords(const std::array<glm::vec2, 4>& texCoords) {
  renderData_->vertexStreams.at(renderer::LayoutField::kTexCoords0)
      .putFloat(renderer::LayoutField::kTexCoords0, &texCoords[0].x, 0, 0, kCorners);
}

void BaseQuadShape::setCornersFromMatrix(const glm::mat4& m) {
  std::array<glm::vec3, 4> positions;
  const glm::vec2 corners[kCorners] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int i = 0; i < kCorners; ++i) {
    const glm::vec4 q = m * glm::vec4(corners[i], 0.0f, 1.0f);
    // An affine `m` gives w = 1; scaling by 0.5 and then moving 2 in x takes the first corner to
    // (2.5, -0.5, 0).
    positions[static_cast<size_t>(i)] = glm::vec3(q) / q.w;
  }
  setPositions(positions);
}

}  // namespace plimo::scene
