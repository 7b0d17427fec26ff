// The "Weather" script module: getWeather() returns a promise of a "Weather" object (sunrise and
// sunset, temperatures, altitude, preferred units, condition code), settled by the module's
// update once the platform's record has arrived. Values come as the platform gives them; no
// unit is converted.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/common/PromiseFunctionsModule.h"
#include "effects-framework/fx/services/IWeatherService.h"

namespace plimo::fx::scripting::api::weather_module {

// The script object of a record: only the fields present; the four sunrise and sunset fields
// only all together.
FXENGINE_EXPORT ScriptingValue toWeatherObject(IScriptObjectCreator& creator,
                                               const services::WeatherData& record);

// Requires: used on the rendering thread only.
class FXENGINE_EXPORT WeatherModule
    : public modules::PromiseFunctionsModule<services::IWeatherService, services::WeatherData> {
 public:
  WeatherModule(versioning::Version version, std::shared_ptr<services::IWeatherService> service);
};

using WeatherModuleFactory = modules::ModuleFactory<WeatherModule, versioning::Version,
                                                    std::shared_ptr<services::IWeatherService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createWeatherModuleFactory(
    versioning::Version version, std::shared_ptr<services::IWeatherService> service);

}  // namespace plimo::fx::scripting::api::weather_module
