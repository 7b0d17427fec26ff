// The "PageScopedIdentity" script module: the user's page-scoped id as a promise that the
// module's update settles once the platform's answer has arrived.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/common/PromiseFunctionsModule.h"
#include "effects-framework/fx/services/IIdentityService.h"

namespace plimo::fx::scripting::api::page_scoped_identity_module {

// Requires: used on the rendering thread only.
class FXENGINE_EXPORT PageScopedIdentityModule
    : public modules::PromiseFunctionsModule<services::IIdentityService, std::string> {
 public:
  // `service` may be null: the promise then rejects.
  PageScopedIdentityModule(versioning::Version version,
                           std::shared_ptr<services::IIdentityService> service);
};

using PageScopedIdentityModuleFactory =
    modules::ModuleFactory<PageScopedIdentityModule, versioning::Version,
                           std::shared_ptr<services::IIdentityService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createPageScopedIdentityModuleFactory(
    versioning::Version version, std::shared_ptr<services::IIdentityService> service);

}  // namespace plimo::fx::scripting::api::page_scoped_identity_module
