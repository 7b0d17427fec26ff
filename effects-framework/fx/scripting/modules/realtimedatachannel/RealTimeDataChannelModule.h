// The "RealTimeDataChannel" script module: "send" hands one text to the application's data
// channel, and "data" is a string signal of the channel's latest text, read once per reactive
// tick. Everything runs on the thread that runs the scripts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/IRealTimeDataChannelService.h"

namespace plimo::fx::scripting::api::real_time_data_channel_module {

using SignalPtr = unique_ref<reactive::details::ISignalImpl>;

// Without a service "send" checks its argument and sends nothing, and "data" reads "".
class FXENGINE_EXPORT RealTimeDataChannelModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  RealTimeDataChannelModule(versioning::Version version,
                            std::shared_ptr<services::IRealTimeDataChannelService> service,
                            std::shared_ptr<reactive::ReactiveContext> reactiveContext);

  std::string getName() override { return "RealTimeDataChannel"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  // The script function "send": std::runtime_error "No arguments" without argument and
  // "Invalid argument type" for one that is not a string; more than one argument is ignored.
  ScriptingValue send(const std::vector<ScriptingValue>& arguments);
  // Empty before initialize.
  const std::optional<SignalPtr>& data() const { return data_; }

 private:
  versioning::Version version_;
  std::shared_ptr<services::IRealTimeDataChannelService> service_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  std::optional<SignalPtr> data_;
};

using RealTimeDataChannelModuleFactory =
    modules::ModuleFactory<RealTimeDataChannelModule, versioning::Version,
                           std::shared_ptr<services::IRealTimeDataChannelService>,
                           std::shared_ptr<reactive::ReactiveContext>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createRealTimeDataChannelModuleFactory(
    versioning::Version version, std::shared_ptr<services::IRealTimeDataChannelService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

}  // namespace plimo::fx::scripting::api::real_time_data_channel_module
