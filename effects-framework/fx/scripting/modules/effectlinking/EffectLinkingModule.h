// The "EffectLinking" script module: "goToEffect" asks the host app to switch to another effect,
// and "onGoToEffectFailure" emits one event per failed switch. The linking service reports
// failures on whatever thread finds them (the rendering thread for an id the manifest does not
// list, a Java thread for the app's own refusals), so the listener only queues the two texts
// under its mutex; the event objects are made in the reactive tick, on the rendering thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/IInterEffectLinkingService.h"

namespace plimo::fx::scripting::api::effect_linking_module {

using SignalPtr = unique_ref<reactive::details::ISignalImpl>;

// onGoToEffectFailed may run on any thread; the rest on the rendering thread.
class FXENGINE_EXPORT GoToEffectFailureListener : public services::IInterEffectLinkingListener {
 public:
  // Makes the failure source ("EventEmitter") on the context; its events are made with
  // `creator`, which must outlive the context's ticks.
  GoToEffectFailureListener(reactive::ReactiveContext& context, IScriptObjectCreator& creator);

  void onGoToEffectFailed(const std::string& effectId, const std::string& reason) override;

  // A clone of the one failure signal.
  SignalPtr failureSignal() const;

 private:
  struct Failures {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> pending;
  };

  std::shared_ptr<Failures> failures_ = std::make_shared<Failures>();
  SignalPtr signal_;
};

// Without a service "goToEffect" checks its argument and does nothing, and no listener is
// registered; "onGoToEffectFailure" then never fires.
class FXENGINE_EXPORT InterEffectLinkingModule : public IModule {
 public:
  InterEffectLinkingModule(versioning::Version version,
                           std::shared_ptr<services::IInterEffectLinkingService> service,
                           std::shared_ptr<reactive::ReactiveContext> reactiveContext);
  // Unregisters the listener.
  ~InterEffectLinkingModule() override;

  std::string getName() override { return "EffectLinking"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  void goToEffect(const std::string& effectId);
  // Null before initialize.
  const std::shared_ptr<GoToEffectFailureListener>& listener() const { return listener_; }

 private:
  void unregister();

  versioning::Version version_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  std::shared_ptr<services::IInterEffectLinkingService> service_;
  std::shared_ptr<GoToEffectFailureListener> listener_;
};

using InterEffectLinkingModuleFactory =
    modules::ModuleFactory<InterEffectLinkingModule, versioning::Version,
                           std::shared_ptr<services::IInterEffectLinkingService>,
                           std::shared_ptr<reactive::ReactiveContext>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createInterEffectLinkingModuleFactory(
    versioning::Version version, std::shared_ptr<services::IInterEffectLinkingService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

}  // namespace plimo::fx::scripting::api::effect_linking_module
