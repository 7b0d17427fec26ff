#include "effects-framework/fx/scripting/modules/identity/IdentityModule.h"

#include <utility>

namespace plimo::fx::scripting::api::identity_module {

using services::IIdentityService;

IdentityModule::IdentityModule(versioning::Version version,
                               std::shared_ptr<IIdentityService> service)
    : PromiseFunctionsModule("Identity", "IdentityModule",
                             {{"getAccessToken", &IIdentityService::getAccessToken},
                              {"getAppScopedID", &IIdentityService::getAppScopedID},
                              {"getFullName", &IIdentityService::getFullName},
                              {"getEmailAddress", &IIdentityService::getEmailAddress}},
                             std::move(version), std::move(service),
                             [](IScriptObjectCreator&, std::string answer) {
                               return ScriptingValue(std::move(answer));
                             }) {}

std::shared_ptr<IModuleFactory> createIdentityModuleFactory(
    versioning::Version version, std::shared_ptr<IIdentityService> service) {
  return std::make_shared<IdentityModuleFactory>(std::move(version), std::move(service));
}

}  // namespace plimo::fx::scripting::api::identity_module
