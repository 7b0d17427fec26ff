// Draw collection for one view and pass: a walk of the scene tree that turns each visible node of
// the pass into a draw element (shape, resolved render state, matrices, sort key), and the
// resolution of a shape's render state from its layer, its material and its rendering order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderParams.h"
#include "effects-framework/scene/DrawParams.h"
#include "effects-framework/scene/IRenderShapeVisitor.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::scene {

class BaseRenderShape;
class IRenderShape;

// Built on the stack for one shape or composite; each visited shape overwrites what its layer or
// material settles, so a composite ends with the last child's values.
class FXENGINE_EXPORT RenderParamsVisitor : public IRenderShapeVisitor {
 public:
  void visit(MeshShape& shape) override;
  void visit(FaceMeshShape& shape) override;
  void visit(TexturedQuadShape& shape) override;
  void visit(Point& shape) override;
  void visit(PointCloud& shape) override;
  void visit(ClipSpaceQuadShape& shape) override;
  void visit(VideoPlaneQuadShape& shape) override;
  void visit(DebugTextShape& shape) override;
  void visit(LineShape& shape) override;
  void visit(TextShape& shape) override;
  void visit(ParticleShape& shape) override;

  renderer::RenderParams getRenderParams() const { return params_; }
  int32_t getSortKey() const { return sortKey_; }

 private:
  void resolve(const BaseRenderShape& shape);

  renderer::RenderParams params_;
  int32_t sortKey_ = 0;
};

struct DrawElement {
  std::shared_ptr<IRenderShape> shape;
  renderer::RenderParams renderParams;
  TransformParams transform;
  int32_t sortKey = 0;
};

// Start with visit on the root and, when it returns true, the root's traverse; then take the
// elements. Requires: `view` outlives the collector.
class FXENGINE_EXPORT DrawCollector : public tree::INodeVisitor {
 public:
  DrawCollector(const ViewParams& view, RenderPass pass);
  ~DrawCollector() override;

  bool visit(tree::Node& node) override;
  void leave(tree::Node& node) override;
  // In collection order (depth-first, pre-order); the collector keeps none.
  std::vector<DrawElement> grabDrawElements();

 private:
  std::vector<DrawElement> elements_;
  const ViewParams& view_;
  RenderPass pass_;
};

// Stable ascending by sort key: the order of the main pass.
FXENGINE_EXPORT void sortDrawElements(std::vector<DrawElement>& elements);

// Resolves the render state of `shape` with a fresh RenderParamsVisitor.
FXENGINE_EXPORT RenderParamsVisitor resolveRenderParams(IRenderShape& shape);

}  // namespace plimo::scene
