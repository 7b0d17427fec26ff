/*
 * Builds a script object once, at initialize, and fills its "arguments" property from the
 * service's dynamic value converted to a script value. Nothing is refreshed afterwards, since the
 * module's update is empty.
 */
#include "effects-framework/fx/scripting/modules/camerashare/CameraShareModule.h"

#include <utility>

#include "effects-framework/fx/scripting/DynamicConversion.h"

namespace plimo::fx::scripting::api::camera_share_module {

// The service is deliberately left unchecked, because initialize accepts a null one.
CameraShareModule::CameraShareModule(versioning::Version version,
                                     std::shared_ptr<services::ICameraShareService> service)
    : version_(std::move(version)), service_(std::move(service)) {}

std::shared_ptr<IScriptingObject> CameraShareModule::initialize(IScriptObjectCreator& creator,
                                                                std::shared_ptr<IPromiseFactory>,
                                                                const reflection::TypeSystem&) {
  std::shared_ptr<IScriptingObject> object = creator.createObject("CameraShareModule");
  // A missing service and a service without arguments both end as null here, so one test below
  // covers the two cases.
  const std::shared_ptr<wemble::dynamic> arguments =
      service_ != nullptr ? service_->getEffectArguments() : nullptr;
  // The arguments are an object from the start: scripts read members without testing for null.
  object->setProperty("arguments", arguments != nullptr
                                       ? dynamicToScriptingValue(creator, *arguments)
                                       : ScriptingValue(creator.createObject("Dynamic")));
  // The module keeps no reference to the object; another initialize asks the service again and
  // builds a new one.
  return object;
}

std::shared_ptr<IModuleFactory> createCameraShareModuleFactory(
    versioning::Version version, std::shared_ptr<services::ICameraShareService> service) {
  return std::make_shared<CameraShareModuleFactory>(std::move(version), std::move(service));
}

}  // namespace plimo::fx::scripting::api::camera_share_module
