// The synchronisers of planar (2D, laid-out) objects: the shared base that keeps a node's layout
// element, transform, visibility and layer in step with its document object, the div, image and
// flex kinds, the factory that picks the kind, and the canvas's root synchroniser that builds
// the node tree of its planar objects.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/sync/SceneObjectSynchronizer.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/scene/RenderLayer.h"
#include "effects-framework/scene/rendershape/TexturedQuadShape.h"
#include "effects-framework/scene/ui/LayoutElement.h"

namespace plimo::fx {

// Requires: the controller and the document object outlive it; the rendering thread.
class FXENGINE_EXPORT PlanarObjectSynchronizer : public NodeSynchronizer {
 public:
  PlanarObjectSynchronizer(SyncController& controller, const model::PlanarObject& object,
                           shared_ref<scene::Node> node);
  ~PlanarObjectSynchronizer() override;

  // Layout, transform, visibility and layer, then the kind's content; consumes the own changes.
  // An exception (a layout without updater) leaves them for the next run.
  void synchronize() override;
  virtual void setRenderOrder(int32_t order);
  virtual void setLayer(std::shared_ptr<renderer::RenderLayer> layer);

 protected:
  virtual void synchronizeContent() = 0;
  // Marks `property` changed and asks for a run.
  void changed(int32_t property);
  SyncController& controller() { return static_cast<SyncController&>(*controller_); }
  const scene::ViewParams& viewParams() const;
  const renderer::Config& config() const;

  const model::PlanarObject* model_;
  ChangeSet changes_;
  std::vector<Subscription> subscriptions_;
};

class FXENGINE_EXPORT PlanarDivSynchronizer final : public PlanarObjectSynchronizer {
 public:
  PlanarDivSynchronizer(SyncController& controller, const model::PlanarDiv& object,
                        shared_ref<scene::Node> node);

 private:
  void synchronizeContent() override {}
};

class FXENGINE_EXPORT PlanarImageSynchronizer final : public PlanarObjectSynchronizer {
 public:
  PlanarImageSynchronizer(SyncController& controller, const model::PlanarImage& object,
                          shared_ref<scene::Node> node);
  void setRenderOrder(int32_t order) override;
  void setLayer(std::shared_ptr<renderer::RenderLayer> layer) override;

 private:
  void synchronizeContent() override;
  void applyTextureRegion();
  const model::MaterialBase* findMaterial() const;

  const model::PlanarImage* image_;
  std::shared_ptr<scene::TexturedQuadShape> shape_;
};

// Flex containers and flex items: a flex item element under a flex parent, else a flex
// container element.
class FXENGINE_EXPORT PlanarFlexSynchronizer final : public PlanarObjectSynchronizer {
 public:
  PlanarFlexSynchronizer(SyncController& controller, const model::PlanarObject& object,
                         shared_ref<scene::Node> node);

 private:
  void synchronizeContent() override {}
};

// Makes the synchroniser of the visited kind for `node`.
class FXENGINE_EXPORT PlanarSynchronizerFactory final : public model::PlanarObjectVisitor {
 public:
  PlanarSynchronizerFactory(SyncController& controller, shared_ref<scene::Node> node)
      : controller_(controller), node_(std::move(node)) {}
  void visit(const model::PlanarDiv& object) override;
  void visit(const model::PlanarImage& object) override;
  void visit(const model::PlanarText& object) override;
  void visit(const model::PlanarFlexContainer& object) override;
  void visit(const model::PlanarFlexItem& object) override;

  std::unique_ptr<PlanarObjectSynchronizer> result;

 private:
  SyncController& controller_;
  shared_ref<scene::Node> node_;
};

// The canvas (a plane or screen plane) and its planar objects. The node factory runs it.
class FXENGINE_EXPORT LayoutRootSynchronizer final : public NodeSynchronizer {
 public:
  LayoutRootSynchronizer(SyncController& controller, const model::Plane& canvas,
                         shared_ref<scene::Node> canvasNode);
  ~LayoutRootSynchronizer() override;

  // Rebuilds when the controller treats everything as changed.
  void synchronize() override;
  // Lays the canvas's objects out again under the canvas node; objects that have a synchroniser
  // keep it and its node.
  void rebuild();
  std::shared_ptr<model::PlanarObject> findObject(const scene::Node* node) const;
  // Left, top, right, bottom.
  void setRootFrame(float left, float top, float right, float bottom);
  // Parents before children, children in list order.
  void setRenderOrder(int32_t order);

  const std::shared_ptr<scene::ScreenLayoutElement>& getRootElement() const { return rootElement_; }

 private:
  void layOut(const model::ModelCollection<model::PlanarObject>& objects, scene::Node& parent);
  void runAll();
  void setRenderOrder(const model::ModelCollection<model::PlanarObject>& objects, int32_t order);

  std::unordered_map<const scene::Node*, std::shared_ptr<model::PlanarObject>> objects_;
  const model::Plane* model_;
  std::shared_ptr<scene::ScreenLayoutElement> rootElement_;
  // Objects that could not be laid out, reported once each.
  std::unordered_set<const model::PlanarObject*> refused_;
};

}  // namespace plimo::fx
