// The "Reactive" script module: the script's door to the reactive signal graph. It registers
// the signal classes every module hands to scripts (ScalarSignal, BoolSignal, StringSignal,
// EventSource, TransformSignal, PointSignal, colours, values) with their chainable operators,
// and gives the script one module object whose functions build operator components in the
// executor's reactive graph. Operators compute nothing at the call: each builds a component
// that the graph evaluates in every tick that reads it or in which it feeds an observer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "wemble/dynamic.h"

namespace plimo::fx::scripting::api::reactive_module {

// Requires: used on the rendering thread; the executor owns the module and outlives every script
// call into it.
class FXENGINE_EXPORT ReactiveModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_" (or
  // "...timeProvider_") for an empty pointer.
  ReactiveModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                 versioning::Version version,
                 std::optional<manifest::ScriptApiFeatureFlags> features,
                 std::shared_ptr<platform::TimeProvider> timeProvider);
  ~ReactiveModule() override;

  std::string getName() override { return "Reactive"; }
  // The second feature byte adds merge, holdAsScalar and holdAsString; the third delay.
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  // A second call is a soft error; the new creator replaces the old one.
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  // The monitors' event payload as a script object.
  ScriptingValue createEvent_(const wemble::dynamic& payload) const;

  reactive::ReactiveContext& reactiveContext() const { return *reactiveContext_; }
  const platform::TimeProvider& timeProvider() const { return *timeProvider_; }
  IScriptObjectCreator* creator() const { return creator_; }

 private:
  class Registration;

  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::optional<manifest::ScriptApiFeatureFlags> features_;
  IScriptObjectCreator* creator_ = nullptr;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  // The bound methods refer to it; it lives as long as the module.
  std::unique_ptr<Registration> registration_;
};

class FXENGINE_EXPORT ReactiveModuleFactory : public IModuleFactory {
 public:
  ReactiveModuleFactory(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                        versioning::Version version,
                        std::optional<manifest::ScriptApiFeatureFlags> features,
                        std::shared_ptr<platform::TimeProvider> timeProvider);
  unique_ref<IModule> create() override;

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::optional<manifest::ScriptApiFeatureFlags> features_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
};

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createReactiveModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    const std::optional<manifest::ScriptApiFeatureFlags>& features,
    std::shared_ptr<platform::TimeProvider> timeProvider);

}  // namespace plimo::fx::scripting::api::reactive_module
