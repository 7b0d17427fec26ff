// The scene nodes of the document's scene objects: the factory makes a node with the shape its
// kind needs (a quad, a face mesh, the meshes of a prefab, particles) and the synchroniser that
// keeps it in step, and updates it when the object changes or data from outside the document
// does; the mapping keeps one node per object.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/CameraNode.h"
#include "effects-framework/fx/model/render/FontFactory.h"
#include "effects-framework/fx/model/render/FrameDataProviders.h"
#include "effects-framework/fx/model/render/LayerProvider.h"
#include "effects-framework/fx/model/render/MaterialFactory.h"
#include "effects-framework/fx/model/render/PrefabFactory.h"
#include "effects-framework/fx/model/render/SoundNode.h"
#include "effects-framework/fx/model/render/sync/SyncController.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::fx {

using NodePtr = std::shared_ptr<scene::Node>;

class FXENGINE_EXPORT INodeProvider {
 public:
  // `parent` may be empty: the node then stands alone.
  virtual NodePtr createNode(const model::SceneObjectBase& object, const renderer::Config& config,
                             const scene::ViewParams& viewParams, const NodePtr& parent) = 0;

 protected:
  virtual ~INodeProvider() = default;
};

// The document's indexes by "identifier", kept up to date by their owner.
struct FXENGINE_EXPORT NodeFactoryIndexes {
  const NameIndex<model::PrefabBase>& prefabs;
  const NameIndex<model::MaterialBase>& materials;
  const NameIndex<model::FontBase>& fonts;
  const NameIndex<model::Sound>& sounds;
  const NameIndex<model::Layer>& layers;
};

struct FXENGINE_EXPORT NodeFactoryProviders {
  shared_ref<IBodyProvider> body;
  std::shared_ptr<IPrefabProvider> prefab;
  std::shared_ptr<IMaterialProvider> material;
  std::shared_ptr<ISoundProvider> sound;
  std::shared_ptr<ILayerProvider> layer;
  std::shared_ptr<IFaceProvider> face;
  std::shared_ptr<IHandProvider> hand;
  // May be empty.
  std::shared_ptr<IOpticalFlowProvider> opticalFlow;
  std::shared_ptr<IDeviceRotationProvider> deviceRotation;
  std::shared_ptr<ICameraFacingProvider> cameraFacing;
  std::shared_ptr<IWorldTrackerCameraProvider> worldTrackerCamera;
  std::shared_ptr<FontMapping> font;
  std::shared_ptr<platform::TimeProvider> time;
};

// Requires: the rendering thread; the indexes and the controller outlive the factory.
class FXENGINE_EXPORT NodeFactory : public INodeProvider, public renderer::WithRenderContext {
 public:
  // Throws InvariantException "Precondition violation: null prefabProvider_" and so on for each
  // provider but the optical-flow one, in the order of NodeFactoryProviders.
  NodeFactory(renderer::RenderContext& context, NodeFactoryIndexes indexes,
              SyncController& controller, NodeFactoryProviders providers);

  // A new node under `parent` (which must be owned by a std::shared_ptr, else std::bad_weak_ptr),
  // updated once with every property changed. Throws what the object's synchroniser throws.
  NodePtr createNode(const model::SceneObjectBase& object, const renderer::Config& config,
                     const scene::ViewParams& viewParams, const NodePtr& parent) override;
  // `reason` is an ExternalChanges value, or 0 for a change of the object's own properties.
  void updateNode(const model::SceneObjectBase& object, const renderer::Config& config,
                  const scene::ViewParams& viewParams, scene::Node& node,
                  const std::unordered_set<int32_t>& changes, int32_t reason);

 private:
  friend class NodeUpdateVisitor;
  NodeFactoryIndexes indexes_;
  SyncController* controller_;
  NodeFactoryProviders providers_;
  // Meshes whose prefab gives more meshes than they have surfaces, reported once each.
  std::unordered_set<const model::SceneObjectBase*> reportedSurplus_;
};

class FXENGINE_EXPORT NodeMapping : public INodeProvider, public platform::WithLogger {
 public:
  // Throws InvariantException "Precondition violation: null provider_".
  NodeMapping(platform::ILogger& logger, std::shared_ptr<INodeProvider> provider);

  // The cached node; made by the provider on the first request.
  NodePtr createNode(const model::SceneObjectBase& object, const renderer::Config& config,
                     const scene::ViewParams& viewParams, const NodePtr& parent) override;
  NodePtr find(const model::SceneObjectBase* object) const;
  // The object whose node `node` is; null for a node this mapping did not make.
  const model::SceneObjectBase* findObject(const scene::Node* node) const;
  std::vector<std::pair<const model::SceneObjectBase*, NodePtr>> entries() const;
  void clear() {
    nodes_.clear();
    objects_.clear();
  }

 private:
  std::shared_ptr<INodeProvider> provider_;
  std::unordered_map<const model::SceneObjectBase*, NodePtr> nodes_;
  // The reverse of nodes_: every transform pass asks it once per node.
  std::unordered_map<const scene::Node*, const model::SceneObjectBase*> objects_;
};

}  // namespace plimo::fx
