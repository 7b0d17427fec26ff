// The "Identity" script module: the signed-in user's access token, app-scoped id, full name and
// e-mail address, each as a promise that the module's update settles once the platform's
// answer has arrived.
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/common/PromiseFunctionsModule.h"
#include "effects-framework/fx/services/IIdentityService.h"

namespace plimo::fx::scripting::api::identity_module {

// Requires: used on the rendering thread only.
class FXENGINE_EXPORT IdentityModule
    : public modules::PromiseFunctionsModule<services::IIdentityService, std::string> {
 public:
  // `service` may be null: every function's promise then rejects.
  IdentityModule(versioning::Version version, std::shared_ptr<services::IIdentityService> service);
};

using IdentityModuleFactory = modules::ModuleFactory<IdentityModule, versioning::Version,
                                                     std::shared_ptr<services::IIdentityService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createIdentityModuleFactory(
    versioning::Version version, std::shared_ptr<services::IIdentityService> service);

}  // namespace plimo::fx::scripting::api::identity_module
