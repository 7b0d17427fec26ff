// The script executor of one loaded effect: it makes the effect's script context, the reactive
// graph, the module controller with the effect's modules, the trace-section functions and, for
// classic-interface effects, the tween library, the global script API, the global "faces" and
// the script callbacks; then runs the script and, once per frame, modules, reactive tick, tweens
// and the script's update callbacks.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/scripting/IScriptAssetProvider.h"
#include "effects-framework/fx/scripting/ModuleList.h"
#include "effects-framework/fx/scripting/ModulesController.h"
#include "effects-framework/fx/scripting/SystraceController.h"
#include "effects-framework/fx/scripting/TweenLibrary.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::scripting {

// Requires: built, updated and destroyed on the rendering thread; the loggers outlive it.
class FXENGINE_EXPORT ScriptExecutor {
 public:
  // The manifest, asset provider, viewport and module list are used during construction only;
  // the document events must outlive the executor. Without a host, or when the document names no
  // script, the executor is inert. Throws InvariantException for a null document, manifest or
  // service provider, and whatever module creation, registration and initialisation throw.
  ScriptExecutor(platform::ILogger& engineLogger, platform::ILogger& scriptLogger,
                 const std::shared_ptr<const manifest::Manifest>& manifest,
                 versioning::Version version, std::shared_ptr<model::Document> document,
                 IScriptingHost* host, IScriptAssetProvider& assets,
                 const std::shared_ptr<services::EffectServiceProvider>& serviceProvider,
                 model::IDocumentEvents& documentEvents, std::shared_ptr<IViewport> viewport,
                 std::shared_ptr<platform::TimeProvider> timeProvider,
                 const std::vector<api::ModuleListEntry>& moduleList = api::engineModuleList());
  ~ScriptExecutor();
  ScriptExecutor(const ScriptExecutor&) = delete;
  ScriptExecutor& operator=(const ScriptExecutor&) = delete;

  // One frame: modules, reactive tick, tweens, "update", then "updateFaces" in frames with
  // face-tracking data. Any std::exception of a step is reported as a script error and the
  // frame goes on.
  void update(const UpdateInput& input, const services::EffectDataSnapshot& snapshot);

  bool isRunning() const { return scriptingContext_ != nullptr; }
  // Null while inert.
  IScriptingContext* scriptingContext() const { return scriptingContext_.get(); }
  const std::shared_ptr<reactive::ReactiveContext>& reactiveContext() const {
    return reactiveContext_;
  }
  // The classes and members the effect's modules registered; null while inert.
  reflection::TypeSystemPtr typeSystem() const {
    return modulesController_ ? modulesController_->typeSystem() : nullptr;
  }
  // The face list of the frame being processed.
  const std::shared_future<std::vector<tracking::FaceVO>>& faces() const { return faces_; }

 private:
  bool classicInterface() const;
  void reportError(std::exception_ptr error);
  template <typename Step>
  void guarded(Step&& step);

  platform::ILogger& engineLogger_;
  platform::ILogger& scriptLogger_;
  versioning::Version version_;
  std::shared_ptr<model::Document> documentModel_;
  std::shared_ptr<services::EffectServiceProvider> serviceProvider_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  std::unique_ptr<IScriptingContext> scriptingContext_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  std::unique_ptr<api::ModulesController> modulesController_;
  std::unique_ptr<SystraceController> systraceController_;
  std::shared_ptr<IScriptingObject> updateFunction_;
  std::shared_ptr<IScriptingObject> updateFacesFunction_;
  TweenLibrary tweenLibrary_;
  std::shared_future<std::vector<tracking::FaceVO>> faces_;
  std::optional<manifest::ScriptApiFeatureFlags> scriptFeatures_;
};

}  // namespace plimo::fx::scripting
