// The "Locale" script module: the device's locale identifier as the read-only string
// "fromDevice", read once when the module is made (a change reaches scripts with the next
// effect load).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/ILocaleService.h"

namespace plimo::fx::scripting::api::locale_module {

class FXENGINE_EXPORT LocaleModule : public IModule {
 public:
  // Reads the identifier; keeps no reference to the service. Throws InvariantException
  // "Precondition violation: null service" for a null one.
  LocaleModule(versioning::Version version,
               const std::shared_ptr<services::ILocaleService>& service);

  std::string getName() override { return "Locale"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  const std::string& deviceLocale() const { return deviceLocale_; }

 private:
  versioning::Version version_;
  std::string deviceLocale_;
};

using LocaleModuleFactory = modules::ModuleFactory<LocaleModule, versioning::Version,
                                                   std::shared_ptr<services::ILocaleService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createLocaleModuleFactory(
    versioning::Version version, std::shared_ptr<services::ILocaleService> service);

}  // namespace plimo::fx::scripting::api::locale_module
