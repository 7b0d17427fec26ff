/*
 * Keeps one surface's geometry together with its bounding box, and lets a group of shapes act as a
 * single one. Setting or resetting the geometry replaces box and render data together, so both
 * describe the same surface. A group stores no box: it merges those of its children at each
 * request.
 */
#include "effects-framework/scene/rendershape/MeshShape.h"

#include <algorithm>

#include "effects-framework/common/Preconditions.h"

namespace plimo::scene {

MeshShape::MeshShape(renderer::RenderContext& context, const renderer::Config& config)
    : BaseRenderShape(context, config) {}

MeshShape::~MeshShape() = default;

void MeshShape::setRenderData(std::shared_ptr<renderer::RenderData> renderData) {
  PLIMO_CHECK_NOT_NULL(renderData);
  boundingBox_ = renderer::computeBoundingBox(*renderData);
  renderData_ = std::move(renderData);
}

void MeshShape::resetRenderData() {
  renderData_ = createPositionRenderData(getContext(), config());
  boundingBox_ = math::Box3::empty();
}

MultiRenderShape::~MultiRenderShape() = default;

void MultiRenderShape::setupGl() {
  for (const auto& shape : renderShapes_) shape->setupGl();
}

void MultiRenderShape::draw(const DrawParams& params) {
  for (const auto& shape : renderShapes_) shape->draw(params);
}

void MultiRenderShape::accept(IRenderShapeVisitor& visitor) {
  for (const auto& shape : renderShapes_) shape->accept(visitor);
}

math::Box3 MultiRenderShape::getBoundingBox() const {
  math::Box3 box = math::Box3::empty();
  for (const auto& shape : renderShapes_) {
    const math::Box3 child = shape->getBoundingBox();
    // An empty box has its low corner above its high one. Merged below, its corners would be
    // swapped by the inner min and max and it would count as a huge box, so such a child is
    // skipped.
    if (child.min.x > child.max.x || child.min.y > child.max.y || child.min.z > child.max.z) {
      continue;
    }
    box.min = glm::min(box.min, glm::min(child.min, child.max));
    box.max = glm::max(box.max, glm::max(child.min, child.max));
  }
  return box;
}

void MultiRenderShape::addRenderShape(std::shared_ptr<IRenderShape> shape) {
  renderShapes_.push_back(std::move(shape));
}

std::shared_ptr<IRenderShape> MultiRenderShape::getRenderShape(size_t index) const {
  return renderShapes_.at(index);
}

}  // namespace plimo::scene
