/*
 * Offers scripts a single promise-returning function, getPageScopedID, backed by the identity
 * service. The class only configures its PromiseFunctionsModule base: a table pairs the script
 * name with the service method, and a converter turns the answer into a script value.
 */
#include "effects-framework/fx/scripting/modules/pagescopedidentity/PageScopedIdentityModule.h"

#include <utility>

namespace plimo::fx::scripting::api::page_scoped_identity_module {

using services::IIdentityService;

PageScopedIdentityModule::PageScopedIdentityModule(versioning::Version version,
                                                   std::shared_ptr<IIdentityService> service)
    : PromiseFunctionsModule("PageScopedIdentity", "PageScopedIdentity",
                             {{"getPageScopedID", &IIdentityService::getPageScopedID}},
                             std::move(version), std::move(service),
                             [](IScriptObjectCreator&, std::string answer) {
                               // The id is passed on as a plain string, so the creator is not
                               // needed; the by-value parameter allows the move.
                               return ScriptingValue(std::move(answer));
                             }) {}

std::shared_ptr<IModuleFactory> createPageScopedIdentityModuleFactory(
    versioning::Version version, std::shared_ptr<IIdentityService> service) {
  return std::make_shared<PageScopedIdentityModuleFactory>(std::move(version), std::move(service));
}

}  // namespace plimo::fx::scripting::api::page_scoped_identity_module
