// Drawable meshes: a MeshShape draws one surface's RenderData with the base draw sequence; a
// MultiRenderShape forwards every operation to its children in order, so one mesh object with
// several surfaces is one shape of its scene node.
#pragma once

#include <cstddef>
#include <memory>

#include <wemble/zxvector.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT MeshShape : public BaseRenderShape {
 public:
  MeshShape(renderer::RenderContext& context, const renderer::Config& config);
  ~MeshShape() override;
  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }

  // Replaces the geometry and its box; a malformed position stream throws before anything
  // changes. Requires: `renderData` is not empty.
  void setRenderData(std::shared_ptr<renderer::RenderData> renderData);
  // Empty position-only geometry and an empty box.
  void resetRenderData();
};

class FXENGINE_EXPORT MultiRenderShape : public IRenderShape {
 public:
  MultiRenderShape() = default;
  ~MultiRenderShape() override;

  void setupGl() override;
  void draw(const DrawParams& params) override;
  void accept(IRenderShapeVisitor& visitor) override;
  // The union of the children's non-empty boxes.
  math::Box3 getBoundingBox() const override;

  // Requires: `shape` is not empty; every forwarding call goes through each child.
  void addRenderShape(std::shared_ptr<IRenderShape> shape);
  // Throws std::out_of_range at or past the end.
  std::shared_ptr<IRenderShape> getRenderShape(size_t index) const;

 private:
  wemble::zxvector<std::shared_ptr<IRenderShape>> renderShapes_;
};

}  // namespace plimo::scene
