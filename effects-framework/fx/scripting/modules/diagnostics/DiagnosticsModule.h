// The "Diagnostics" script module: "log" writes the text form of any one value to the script
// logger at info level, passed as the argument of "%s" so that format characters in the text
// are written as they are.
#pragma once

#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::scripting::api::diagnostics_module {

// Requires: the logger outlives the module.
class FXENGINE_EXPORT DiagnosticsModule : public IModule {
 public:
  DiagnosticsModule(platform::ILogger& logger, versioning::Version version);

  std::string getName() override { return "Diagnostics"; }
  // "log" is bound to this module's logger.
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  platform::ILogger& logger_;
  versioning::Version version_;
};

using DiagnosticsModuleFactory =
    modules::ModuleFactory<DiagnosticsModule, platform::ILogger&, versioning::Version>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createDiagnosticsModuleFactory(
    platform::ILogger& logger, versioning::Version version);

}  // namespace plimo::fx::scripting::api::diagnostics_module
