// The "Scene" script module: the effect document's scene graph for scripts. Its module object's
// `root` is the scene, whose objects (planes, meshes, face meshes, audio sources, particle
// systems and the others) and planar objects scripts find by name and see under their own
// classes; reading a property gives a snapshot, a handle or a signal, writing one binds a signal
// or stores a value into the document member behind it and reports the change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"

namespace plimo::fx::scripting::api::reactive_scene_module {

struct SceneEnvironment;

// Requires: used on the rendering thread; the document and its events outlive the module. The
// viewport may go first: the module holds it weakly.
class FXENGINE_EXPORT ReactiveSceneModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null documentModel_", then "... null
  // reactiveContext_"; a null version is a soft error.
  ReactiveSceneModule(std::shared_ptr<model::Document> documentModel,
                      model::IDocumentEvents& documentEvents,
                      std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                      versioning::Version version, std::weak_ptr<IViewport> viewport,
                      std::optional<manifest::ScriptApiFeatureFlags> features);
  ~ReactiveSceneModule() override;
  ReactiveSceneModule(const ReactiveSceneModule&) = delete;
  ReactiveSceneModule& operator=(const ReactiveSceneModule&) = delete;

  std::string getName() override { return "Scene"; }
  // The fourth feature byte adds `globalTransform` to scene objects.
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  versioning::Version version_;
  std::shared_ptr<model::Document> documentModel_;
  std::unique_ptr<SceneEnvironment> environment_;
};

class FXENGINE_EXPORT ReactiveSceneModuleFactory : public IModuleFactory {
 public:
  ReactiveSceneModuleFactory(std::shared_ptr<model::Document> documentModel,
                             model::IDocumentEvents& documentEvents,
                             std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                             versioning::Version version, std::shared_ptr<IViewport> viewport,
                             std::optional<manifest::ScriptApiFeatureFlags> features);
  unique_ref<IModule> create() override;

 private:
  versioning::Version version_;
  std::shared_ptr<model::Document> documentModel_;
  model::IDocumentEvents* documentEvents_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  // Weak like the module's: the factory lives as long as the executor, which must not keep the
  // viewport.
  std::weak_ptr<IViewport> viewport_;
  std::optional<manifest::ScriptApiFeatureFlags> features_;
};

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createReactiveSceneModuleFactory(
    std::shared_ptr<model::Document> documentModel, model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<IViewport> viewport,
    const std::optional<manifest::ScriptApiFeatureFlags>& features);

}  // namespace plimo::fx::scripting::api::reactive_scene_module
