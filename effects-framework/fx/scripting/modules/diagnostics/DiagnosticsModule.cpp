/*
 * Gives scripts a "log" method that turns its one argument into text, hands it to the logger and
 * returns null; registerTypes binds the method, and initialize exposes the module under the same
 * class id.
 */
#include "effects-framework/fx/scripting/modules/diagnostics/DiagnosticsModule.h"

#include <utility>

#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"

namespace plimo::fx::scripting::api::diagnostics_module {

namespace ids = modules::ids;

DiagnosticsModule::DiagnosticsModule(platform::ILogger& logger, versioning::Version version)
    : logger_(logger), version_(std::move(version)) {}

void DiagnosticsModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "DiagnosticsModule", ids::kDiagnosticsModule, 0, nullptr);
  // Taken out first so that the method captures the logger itself and not this; it then depends on
  // the logger's lifetime and not on the module's.
  platform::ILogger* logger = &logger_;
  reflection::unaryMethod("log", [logger](const reflection::TypeSystemPtr&, reflection::Value v) {
    // The temporary string lives until the end of this statement, so the text pointer must not be
    // kept beyond the call.
    logger->log(platform::LogLevel::Info, "%s", reflection::toString(v).c_str());
    return reflection::Value(nullptr);
  })(c);
}

std::shared_ptr<IScriptingObject> DiagnosticsModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, ids::kDiagnosticsModule, this);
}

std::shared_ptr<IModuleFactory> createDiagnosticsModuleFactory(platform::ILogger& logger,
                                                               versioning::Version version) {
  return std::make_shared<DiagnosticsModuleFactory>(logger, std::move(version));
}

}  // namespace plimo::fx::scripting::api::diagnostics_module
