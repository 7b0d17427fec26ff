// The "Time" script module: the effect's running time as a reactive number of whole
// milliseconds since the module's first update, and one-shot timers that fire in the first
// reactive tick at least their delay after the call. Timers are source components of the
// executor's reactive graph, so they fire at frame granularity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"

namespace plimo::fx::scripting::api::time_module {

// Requires: used on the rendering thread.
class FXENGINE_EXPORT ReactiveTimeModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_" (or
  // "...timeProvider_").
  ReactiveTimeModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                     versioning::Version version,
                     std::shared_ptr<platform::TimeProvider> timeProvider);
  ~ReactiveTimeModule() override;

  std::string getName() override { return "Time"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  // The first call starts the clock of "ms".
  void update(IScriptObjectCreator& creator, const UpdateInput& input,
              const services::EffectDataSnapshot& snapshot) override;

  // The timer's subscription; the callback gets the delay as its one argument.
  reactive::SubscriptionHandle setTimeout(std::shared_ptr<reflection::IDynamic> callback,
                                          double delayMs);
  void clearTimeout(reactive::SubscriptionHandle handle);

 private:
  struct Clock {
    int64_t elapsed = 0;
    std::optional<int64_t> start;
  };

  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  IScriptObjectCreator* creator_ = nullptr;
  // Shared with the "ms" component, which may outlive the module in a script's signal.
  std::shared_ptr<Clock> clock_ = std::make_shared<Clock>();
  unique_ref<reactive::details::ISignalImpl> milliseconds_;
};

using ReactiveTimeModuleFactory =
    modules::ModuleFactory<ReactiveTimeModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version, std::shared_ptr<platform::TimeProvider>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createReactiveTimeModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<platform::TimeProvider> timeProvider);

}  // namespace plimo::fx::scripting::api::time_module
