/*
 * Updates a scene node's local matrix and its visibility from the document object. Both
 * synchronize methods first check the change set and return early when nothing they depend on
 * changed, so the node keeps its earlier values. The property ids they test are resolved by name
 * and then shared.
 */
#include "effects-framework/fx/model/render/sync/NodeSynchronizerComponents.h"

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelRegistration.h"

namespace plimo::fx {
namespace {

struct SceneObjectIds {
  int32_t transform = model::propertyIdOf(model::ids::kSceneObject, "transform");
  int32_t visibility = model::propertyIdOf(model::ids::kSceneObject, "visibility");
  int32_t hidden = model::propertyIdOf(model::ids::kSceneObject, "hidden");
};

// The function-local static resolves the names on the first call rather than during static
// initialisation.
const SceneObjectIds& ids() {
  static const SceneObjectIds value;
  return value;
}

}  // namespace

INodeSynchronizerComponent::~INodeSynchronizerComponent() = default;

bool visibleForFacing(const model::Visibility& visibility, int32_t facing) {
  switch (facing) {
    case 0:
      return visibility.cameraUnspecified;
    case 1:
      return visibility.frontCamera;
    case 2:
      return visibility.backCamera;
    default:
      return false;
  }
}

void TransformComponent::synchronize(const IChanges& changes, ISyncController&,
                                     const model::SceneObjectBase& object, scene::Node& node) {
  if (!changes.hasChange(ids().transform)) return;
  node.localMatrix = object.transform.toMatrix();
}

void CameraVisibilityComponent::synchronize(const IChanges& changes, ISyncController& controller,
                                            const model::SceneObjectBase& object,
                                            scene::Node& node) {
  // The result combines both properties with the camera facing, so a change to one of the three is
  // enough to recompute it.
  if (!changes.hasChange(ids().visibility) && !changes.hasChange(ids().hidden) &&
      !changes.hasExternalChange(ExternalChanges::CameraFacing)) {
    return;
  }
  const auto& facing = controller.getProviders().cameraFacing;
  // Without a facing provider the node keeps the visibility it has.
  if (!facing.get()) return;
  node.visible = visibleForFacing(object.visibility, facing->getCameraFacing()) && !object.hidden;
}

}  // namespace plimo::fx
