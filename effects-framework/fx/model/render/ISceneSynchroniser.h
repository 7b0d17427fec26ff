// The effect's view of its scene synchroniser: the per-frame step and the lookups the effect and
// the scene animator use.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/UpdateInput.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/scene/Node.h"
#include "effects-framework/scene/ViewParams.h"

namespace plimo::fx {
class TextureProviderCollection;
class NodeMapping;
}  // namespace plimo::fx

namespace plimo::fx::model {

class FXENGINE_EXPORT ISceneSynchroniser {
 public:
  virtual ~ISceneSynchroniser();
  // Once per frame, for the primary viewport, after the scripts' update.
  virtual void synchronise(const renderer::Config& config, const scene::ViewParams& viewParams,
                           const UpdateInput& input,
                           const services::EffectDataSnapshot& snapshot) = 0;
  // Empty before the first synchronise.
  virtual std::shared_ptr<scene::Node> getSceneRoot() const = 0;
  // Null when no scene object has that node.
  virtual const SceneObjectBase* getModelForNode(const scene::Node* node) const = 0;
  // Null when the object has no node yet; never makes one.
  virtual scene::Node* getNodeForModel(const SceneObjectBase* object) const = 0;
  virtual std::shared_ptr<Document> getDocument() const = 0;
  virtual std::shared_ptr<TextureProviderCollection> getTextureProvider() const = 0;
  virtual std::shared_ptr<NodeMapping> getNodeProvider() const = 0;
};

}  // namespace plimo::fx::model
