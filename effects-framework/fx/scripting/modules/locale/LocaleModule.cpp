/*
 * Reads the device's locale identifier once from the locale service and shows it to scripts as a
 * read-only property. The constructor stores the value, registerTypes describes the property, and
 * initialize exposes the instance under the same class id, so later property reads reach the
 * stored string and not the service.
 */
#include "effects-framework/fx/scripting/modules/locale/LocaleModule.h"

#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"

namespace plimo::fx::scripting::api::locale_module {

LocaleModule::LocaleModule(versioning::Version version,
                           const std::shared_ptr<services::ILocaleService>& service)
    : version_(std::move(version)) {
  PLIMO_CHECK_NOT_NULL(service);
  deviceLocale_ = service->getDeviceLocaleIdentifier();
}

void LocaleModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "Locale", modules::ids::kLocale, 0, nullptr);
  reflection::PropertyDef(
      "fromDevice",
      [](const reflection::TypeSystemPtr&, void* receiver) {
        // The cast is unchecked: the receiver has to be the LocaleModule pointer that initialize
        // exposes under this class id.
        return reflection::Value(static_cast<LocaleModule*>(receiver)->deviceLocale());
      },
      reflection::detail::readOnlySetter("fromDevice"))
      .addTo(c);
}

std::shared_ptr<IScriptingObject> LocaleModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, modules::ids::kLocale, this);
}

std::shared_ptr<IModuleFactory> createLocaleModuleFactory(
    versioning::Version version, std::shared_ptr<services::ILocaleService> service) {
  return std::make_shared<LocaleModuleFactory>(std::move(version), std::move(service));
}

}  // namespace plimo::fx::scripting::api::locale_module
