// One loaded effect: it owns what effect creation built (document, scene synchroniser, processor
// synchroniser, scene animator, document-event fan-out, script assets) and runs it frame by frame
// for its render session: scripts first, then touches and the platform hand-offs, then the render
// graph for the primary viewport, the one GL upload and the scene's audio.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/common/FrameStats.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/fx/UpdateInput.h"
#include "effects-framework/fx/effect/EffectRenderRoots.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/model/render/ISceneSynchroniser.h"
#include "effects-framework/fx/model/render/SceneAnimator.h"
#include "effects-framework/fx/model/render/ShaderProcessorSynchroniser.h"
#include "effects-framework/fx/scripting/IScriptAssetProvider.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::fx {

class IScriptingHost;

namespace scripting {
class ScriptExecutor;
}

struct EffectConfig {
  bool scriptingEnabled = true;
};

// What a touch hit: the scene object of the node, or the planar object laid out on it.
using TouchTarget =
    std::variant<const model::SceneObjectBase*, std::shared_ptr<model::PlanarObject>>;

// Requires: built, started, updated and destroyed on the render session's thread.
class FXENGINE_EXPORT BaseEffect : public platform::WithLogger {
 public:
  // Null collaborators are soft errors; the viewport is held weakly.
  BaseEffect(platform::ILogger& logger, platform::ILogger& secondLogger, EffectConfig config,
             versioning::Version version, std::shared_ptr<const manifest::Manifest> manifest,
             std::shared_ptr<model::Document> document,
             std::shared_ptr<scripting::IScriptAssetProvider> scriptAssetProvider,
             std::shared_ptr<model::ISceneSynchroniser> sceneSynchroniser,
             std::shared_ptr<model::SceneAnimator> sceneAnimator,
             std::shared_ptr<model::IShaderProcessorSynchroniser> processorSynchroniser,
             std::shared_ptr<model::IDocumentEvents> documentEvents,
             std::shared_ptr<services::EffectServiceProvider> serviceProvider,
             std::shared_ptr<IViewport> viewport);
  ~BaseEffect();
  BaseEffect(const BaseEffect&) = delete;
  BaseEffect& operator=(const BaseEffect&) = delete;

  std::shared_ptr<const manifest::Manifest> getManifest() const;
  const EffectConfig& getConfig() const { return config_; }
  std::shared_ptr<model::Document> getDocument() const { return document_; }
  std::shared_ptr<services::EffectServiceProvider> getServiceProvider() const {
    return serviceProvider_;
  }
  std::shared_ptr<tree::Node> getSceneRoot() const { return renderRoots_.sceneRoot; }
  bool needsFaceData() const;
  // Null while the scripts have not started, and for good without a main script.
  scripting::ScriptExecutor* scriptExecutor() const { return scriptExecutor_.get(); }
  const std::shared_ptr<model::ISceneSynchroniser>& sceneSynchroniser() const {
    return sceneSynchroniser_;
  }

  // Once per install, from the session's first update. Throws InvariantException "Precondition
  // violation: null primaryViewport" when scripts should start but the viewport is gone.
  void start(IScriptingHost* scriptingHost, std::shared_ptr<platform::TimeProvider> timeProvider);

  // The frame step. Throws InvariantException "Precondition violation: null viewport" when the
  // primary viewport is gone.
  void update(renderer::RenderContext& renderContext, const UpdateInput& input,
              services::EffectDataSnapshot& snapshot, FrameStats& frameStats,
              unsigned scriptSection, const renderer::Config& config, FrameTimer& frameTimer);

  // Prepares the pre-, post- and face-distortion processors for the viewport's sizes.
  EffectRenderRoots& prepareRenderRoots(renderer::RenderContext& renderContext,
                                        const ViewportRenderInput& input,
                                        const renderer::Config& config,
                                        const services::EffectDataSnapshot& snapshot,
                                        const scene::ViewParams& viewParams);

  // The camera node of the scene object with that identifier; null when there is none.
  tree::Node* getSceneCamera(const std::string& identifier, const renderer::Config& config,
                             const scene::ViewParams& viewParams);
  TouchTarget findTouchTarget(const tree::Node* node) const;
  const model::SceneObjectBase* getModelForNode(const tree::Node* node) const;
  tree::Node* getNodeForModel(const model::SceneObjectBase* object) const;

 private:
  scripting::IScriptAssetProvider& getScriptAssetProvider();
  void createScriptRuntime(IScriptingHost* scriptingHost,
                           std::shared_ptr<platform::TimeProvider> timeProvider);
  void synchroniseViewport(renderer::RenderContext& renderContext, const renderer::Config& config,
                           const scene::ViewParams& viewParams, const UpdateInput& input,
                           const services::EffectDataSnapshot& snapshot, float deltaSeconds);
  void updateAudio(const std::shared_ptr<tree::Node>& root);

  EffectRenderRoots renderRoots_;
  EffectConfig config_;
  versioning::Version version_;
  std::shared_ptr<scripting::IScriptAssetProvider> scriptAssetProvider_;
  std::shared_ptr<const manifest::Manifest> manifest_;
  std::shared_ptr<model::Document> document_;
  std::shared_ptr<model::ISceneSynchroniser> sceneSynchroniser_;
  std::shared_ptr<model::IShaderProcessorSynchroniser> processorSynchroniser_;
  std::shared_ptr<model::IDocumentEvents> documentEvents_;
  std::shared_ptr<services::EffectServiceProvider> serviceProvider_;
  std::shared_ptr<model::SceneAnimator> sceneAnimator_;
  std::weak_ptr<IViewport> primaryViewport_;
  platform::ILogger& secondLogger_;
  std::unique_ptr<scripting::ScriptExecutor> scriptExecutor_;
  bool glSetupDone_ = false;
};

}  // namespace plimo::fx
