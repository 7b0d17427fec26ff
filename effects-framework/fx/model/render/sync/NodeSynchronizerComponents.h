// The parts a scene-object synchroniser is made of: each component updates one aspect of a node
// from its document object, and names the external changes that concern it. The two defaults:
// the transform and the camera-facing visibility.
#pragma once

#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/sync/Changes.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/scene/Node.h"

namespace plimo::fx {

class FXENGINE_EXPORT INodeSynchronizerComponent {
 public:
  explicit INodeSynchronizerComponent(std::vector<ExternalChanges> externalChanges)
      : externalChanges(std::move(externalChanges)) {}
  virtual ~INodeSynchronizerComponent();
  virtual void synchronize(const IChanges& changes, ISyncController& controller,
                           const model::SceneObjectBase& object, scene::Node& node) = 0;

  // Read once, when the synchroniser registers with the controller.
  std::vector<ExternalChanges> externalChanges;
};

// The node's local matrix follows "transform".
class FXENGINE_EXPORT TransformComponent : public INodeSynchronizerComponent {
 public:
  TransformComponent() : INodeSynchronizerComponent({}) {}
  void synchronize(const IChanges& changes, ISyncController& controller,
                   const model::SceneObjectBase& object, scene::Node& node) override;
};

// Visible when "hidden" is false and "visibility" allows the current camera facing.
class FXENGINE_EXPORT CameraVisibilityComponent : public INodeSynchronizerComponent {
 public:
  CameraVisibilityComponent() : INodeSynchronizerComponent({ExternalChanges::CameraFacing}) {}
  void synchronize(const IChanges& changes, ISyncController& controller,
                   const model::SceneObjectBase& object, scene::Node& node) override;
};

// Whether `visibility` lets an object show with camera `facing` (0 unspecified, 1 front,
// 2 back; anything else never shows).
FXENGINE_EXPORT bool visibleForFacing(const model::Visibility& visibility, int32_t facing);

}  // namespace plimo::fx
