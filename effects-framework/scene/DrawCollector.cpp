/*
 * Walks the scene tree and gathers what one pass has to draw. For each candidate node a fresh
 * RenderParamsVisitor settles the render state from layer and material, and the collector adds the
 * matrices unless the result is hidden. Elements come out in tree order, and sorting them is a
 * separate step for the caller.
 */
#include "effects-framework/scene/DrawCollector.h"

#include <algorithm>
#include <utility>

#include "effects-framework/scene/face/FaceMeshShape.h"
#include "effects-framework/scene/particles/ParticleShape.h"
#include "effects-framework/scene/rendershape/CameraQuadShapes.h"
#include "effects-framework/scene/rendershape/DebugTextShape.h"
#include "effects-framework/scene/rendershape/LineShape.h"
#include "effects-framework/scene/rendershape/MeshShape.h"
#include "effects-framework/scene/rendershape/Point.h"
#include "effects-framework/scene/rendershape/TextShape.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"

namespace plimo::scene {

// Each overload leads to the same resolve, because the state comes only from what BaseRenderShape
// offers. The conversion to that base needs the full shape definitions included above.
void RenderParamsVisitor::visit(MeshShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(FaceMeshShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(TexturedQuadShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(Point& shape) { resolve(shape); }
void RenderParamsVisitor::visit(PointCloud& shape) { resolve(shape); }
void RenderParamsVisitor::visit(ClipSpaceQuadShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(VideoPlaneQuadShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(DebugTextShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(LineShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(TextShape& shape) { resolve(shape); }
void RenderParamsVisitor::visit(ParticleShape& shape) { resolve(shape); }

namespace {

// The layer's value when it sets one, else the material's when there is a material, else `kept`.
template <typename T, typename FromMaterial>
T settle(const renderer::RenderLayer* layer,
         const std::optional<T>& (renderer::RenderLayer::*get)() const,
         const renderer::Material* material, FromMaterial fromMaterial, T kept) {
  // The test is whether the layer holds a value, not what the value is: a layer with depth test
  // false wins over a material with true.
  if (layer != nullptr && (layer->*get)()) return *(layer->*get)();
  if (material != nullptr) return fromMaterial(*material);
  return kept;
}

}  // namespace

void RenderParamsVisitor::resolve(const BaseRenderShape& shape) {
  using renderer::Material;
  using renderer::RenderLayer;
  // Holds the layer for the whole function, so the raw pointer taken from it stays valid.
  const std::shared_ptr<RenderLayer> layerRef = shape.getRenderLayer();
  const RenderLayer* layer = layerRef.get();
  const Material* material = shape.getMaterial().get();
  params_.cullFace = settle(
      layer, &RenderLayer::getCullFace, material,
      [](const Material& m) { return static_cast<int32_t>(m.getCullFace()); }, params_.cullFace);
  params_.doubleSided = settle(
      layer, &RenderLayer::getDoubleSided, material,
      [](const Material& m) { return m.isDoubleSided(); }, params_.doubleSided);
  params_.depthTest = settle(
      layer, &RenderLayer::getDepthTest, material,
      [](const Material& m) { return m.isDepthTestEnabled(); }, params_.depthTest);
  params_.depthWrite = settle(
      layer, &RenderLayer::getDepthWrite, material,
      [](const Material& m) { return m.isDepthWriteEnabled(); }, params_.depthWrite);
  // Layers cannot override alpha; materials have no hidden flag.
  if (material != nullptr) params_.alpha = material->getOpacity();
  // Without a layer value the flag keeps its earlier state, so in a composite one child's hidden
  // flag lasts until a later child's layer sets it again.
  if (layer != nullptr && layer->getHidden()) params_.hidden = *layer->getHidden();
  // Written on every visit, with no earlier value kept: a layer order of 5 beats a shape order of
  // 2, and without a layer order the key is 2.
  sortKey_ = layer != nullptr && layer->getRenderingOrder() ? *layer->getRenderingOrder()
                                                            : shape.getRenderingOrder();
}

RenderParamsVisitor resolveRenderParams(IRenderShape& shape) {
  RenderParamsVisitor visitor;
  shape.accept(visitor);
  return visitor;
}

DrawCollector::DrawCollector(const ViewParams& view, RenderPass pass) : view_(view), pass_(pass) {}

DrawCollector::~DrawCollector() = default;

bool DrawCollector::visit(tree::Node& node) {
  // Returning false keeps the walk out of the whole subtree, so children of an invisible node are
  // not collected.
  if (!node.visible) return false;
  // A node of another pass, or one without a shape, adds nothing itself, but its children may
  // still belong to this pass.
  if (node.renderPass != pass_ || !node.shape) return true;
  DrawElement element;
  element.shape = node.shape;
  const RenderParamsVisitor resolved = resolveRenderParams(*element.shape);
  element.renderParams = resolved.getRenderParams();
  element.sortKey = resolved.getSortKey();
  // Hidden render state drops only this element; unlike an invisible node, it does not stop the
  // walk to the children.
  if (element.renderParams.hidden) return true;
  // The world transform is used as it stands, so it must be up to date before the walk.
  element.transform.setModelMatrix(node.worldTransform);
  element.transform.setViewMatrix(view_.viewMatrix());
  element.transform.setProjectionMatrix(view_.projectionMatrix());
  elements_.push_back(std::move(element));
  return true;
}

void DrawCollector::leave(tree::Node&) {}

std::vector<DrawElement> DrawCollector::grabDrawElements() { return std::exchange(elements_, {}); }

void sortDrawElements(std::vector<DrawElement>& elements) {
  // Equal keys must keep their tree order: keys 1, 0, 1 become 0, 1, 1 with the two ones in the
  // order they were collected.
  std::stable_sort(
      elements.begin(), elements.end(),
      [](const DrawElement& a, const DrawElement& b) { return a.sortKey < b.sortKey; });
}

}  // namespace plimo::scene
