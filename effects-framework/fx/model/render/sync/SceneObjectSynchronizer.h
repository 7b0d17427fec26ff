// Keeps one render-graph node in step with one scene object: records the properties the object
// reports as changed, asks the controller to run, and on each run lets its components update the
// node. The object keeps the synchroniser alive through its synchroniser slot.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/Signal.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/sync/NodeSynchronizerComponents.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"

namespace plimo::fx {

// Every query true: the changes of a first, complete update.
class FXENGINE_EXPORT AllChanges : public IChanges {
 public:
  bool hasExternalChange(ExternalChanges) const override { return true; }
  bool hasChange(int32_t) const override { return true; }
  static const AllChanges& instance();
};

class FXENGINE_EXPORT SceneObjectSynchronizer : public ISynchronizer {
 public:
  using Components = std::vector<shared_ref<INodeSynchronizerComponent>>;

  // Runs every component once with AllChanges. Requires: `controller` and `object` outlive it.
  SceneObjectSynchronizer(ISyncController& controller, const model::SceneObjectBase& object,
                          shared_ref<scene::Node> node, Components components);

  // Components see the object's recorded changes and the controller's external ones; an
  // exception from a component keeps the recorded changes for the next run.
  void synchronize() override;
  const shared_ref<scene::Node>& getNode() const override { return node_; }

 private:
  void runComponents(const IChanges& changes);

  ISyncController* controller_;
  const model::SceneObjectBase* model_;
  shared_ref<scene::Node> node_;
  Components components_;
  std::unordered_set<int32_t> localChanges_;
  Subscription subscription_;
};

// Registers the new synchroniser for the union of its components' external changes. Throws
// plimo::nullptr_error when nothing could be made.
FXENGINE_EXPORT shared_ref<SceneObjectSynchronizer> createSceneObjectSynchronizer(
    ISyncController& controller, const model::SceneObjectBase& object, shared_ref<scene::Node> node,
    const SceneObjectSynchronizer::Components& components);
// With the transform component, then the camera-visibility component.
FXENGINE_EXPORT shared_ref<SceneObjectSynchronizer> createDefaultSceneObjectSynchronizer(
    ISyncController& controller, const model::SceneObjectBase& object,
    shared_ref<scene::Node> node);

// The base of synchronisers whose node leaves the render graph with them.
class FXENGINE_EXPORT NodeSynchronizer : public ISynchronizer {
 public:
  NodeSynchronizer(ISyncController& controller, shared_ref<scene::Node> node)
      : controller_(&controller), node_(std::move(node)) {}
  ~NodeSynchronizer() override;
  const shared_ref<scene::Node>& getNode() const override { return node_; }

 protected:
  ISyncController* controller_;
  shared_ref<scene::Node> node_;
};

}  // namespace plimo::fx
