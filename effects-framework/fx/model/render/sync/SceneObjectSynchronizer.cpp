/*
 * Drives a list of components that update one node from one scene object. The object's change
 * signal collects property ids and requests a run; synchronize then shows the components those ids
 * together with the controller's external changes. The constructor does a first run in which
 * everything counts as changed. The factories build the synchroniser and register it for its
 * components' external changes, and NodeSynchronizer's destructor detaches its node from the
 * graph.
 */
#include "effects-framework/fx/model/render/sync/SceneObjectSynchronizer.h"

#include "effects-framework/common/SoftAssert.h"

namespace plimo::fx {
namespace {

// The object's own recorded properties; external changes from the controller's change set.
class LocalChanges : public IChanges {
 public:
  LocalChanges(const ChangeSet& controllerChanges, const std::unordered_set<int32_t>& local)
      : controllerChanges_(controllerChanges), local_(local) {}
  bool hasExternalChange(ExternalChanges change) const override {
    return controllerChanges_.hasExternalChange(change);
  }
  bool hasChange(int32_t propertyId) const override { return local_.count(propertyId) != 0; }

 private:
  // Both are references to live sets, not copies, so this object must not outlast the synchronize
  // call that makes it.
  const ChangeSet& controllerChanges_;
  const std::unordered_set<int32_t>& local_;
};

}  // namespace

const AllChanges& AllChanges::instance() {
  static const AllChanges all;
  return all;
}

SceneObjectSynchronizer::SceneObjectSynchronizer(ISyncController& controller,
                                                 const model::SceneObjectBase& object,
                                                 shared_ref<scene::Node> node,
                                                 Components components)
    : controller_(&controller),
      model_(&object),
      node_(std::move(node)),
      components_(std::move(components)) {
  subscription_ = object.attachments.propertyChanged.subscribe([this](int32_t propertyId) {
    // A set, so a property changed several times between runs counts once.
    localChanges_.insert(propertyId);
    // Empty until the object's slot holds this synchroniser; the change waits for a run.
    if (auto self = model_->attachments.synchronizer) controller_->requestSync(self);
  });
  // Called directly, not through requestSync, which needs a shared pointer to this object that
  // doesn't exist during construction.
  runComponents(AllChanges::instance());
}

void SceneObjectSynchronizer::synchronize() {
  LocalChanges changes(controller_->getChanges(), localChanges_);
  runComponents(changes);
}

void SceneObjectSynchronizer::runComponents(const IChanges& changes) {
  for (const auto& component : components_) {
    component->synchronize(changes, *controller_, *model_, *node_);
  }
  // Cleared after the whole list has run, so if a later component throws, the earlier ones see the
  // same changes again and must cope with repeats.
  localChanges_.clear();
}

shared_ref<SceneObjectSynchronizer> createSceneObjectSynchronizer(
    ISyncController& controller, const model::SceneObjectBase& object, shared_ref<scene::Node> node,
    const SceneObjectSynchronizer::Components& components) {
  auto synchronizer =
      std::make_shared<SceneObjectSynchronizer>(controller, object, std::move(node), components);
  for (const auto& component : components) {
    // The first update has already run in the constructor; this arranges the later ones.
    controller.registerSync(component->externalChanges, synchronizer);
  }
  return shared_ref<SceneObjectSynchronizer>(std::move(synchronizer));
}

shared_ref<SceneObjectSynchronizer> createDefaultSceneObjectSynchronizer(
    ISyncController& controller, const model::SceneObjectBase& object,
    shared_ref<scene::Node> node) {
  const SceneObjectSynchronizer::Components components = {
      shared_ref<INodeSynchronizerComponent>(std::make_shared<TransformComponent>()),
      shared_ref<INodeSynchronizerComponent>(std::make_shared<CameraVisibilityComponent>())};
  return createSceneObjectSynchronizer(controller, object, std::move(node), components);
}

NodeSynchronizer::~NodeSynchronizer() {
  const std::shared_ptr<scene::Node>& node = node_.get();
  if (!node) return;
  // The parent link is weak: if the parent is already gone, there is nothing to remove the node
  // from.
  if (auto parent = node->parent.lock()) parent->removeChild(node);
  node->parent.reset();
}

}  // namespace plimo::fx
