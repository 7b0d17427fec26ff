/*
 * Copies the fields present in a weather record onto a script object and plugs that conversion
 * into the shared promise module. The constructor gives the base class the names, the one script
 * function "getWeather" with the service method behind it, and the callback that turns an arrived
 * record into a script value. The module adds no state of its own here.
 */
#include "effects-framework/fx/scripting/modules/weather/WeatherModule.h"

#include <utility>

namespace plimo::fx::scripting::api::weather_module {

using services::IWeatherService;
using services::WeatherData;

ScriptingValue toWeatherObject(IScriptObjectCreator& creator, const WeatherData& record) {
  std::shared_ptr<IScriptingObject> object = creator.createObject("Weather");
  auto number = [&](const char* name, const auto& field) {
    // An absent field sets no property at all, so a script can tell a missing reading from a
    // reading of 0.
    if (field) object->setProperty(name, static_cast<double>(*field));
  };
  // One gap drops the whole group: with 6, 30 and 20 given but no sunsetMinute, none of the four
  // properties is set.
  if (record.sunriseHour && record.sunriseMinute && record.sunsetHour && record.sunsetMinute) {
    number("sunriseHour", record.sunriseHour);
    number("sunriseMinute", record.sunriseMinute);
    number("sunsetHour", record.sunsetHour);
    number("sunsetMinute", record.sunsetMinute);
  }
  if (record.preferredTempUnit) {
    // Only the value 1 gives "CELSIUS"; whatever else the platform sends reads as "FAHRENHEIT".
    const bool celsius = static_cast<int32_t>(*record.preferredTempUnit) == 1;
    object->setProperty("preferredTempUnit", std::string(celsius ? "CELSIUS" : "FAHRENHEIT"));
  }
  number("tempCelsius", record.tempCelsius);
  number("tempFahrenheit", record.tempFahrenheit);
  if (record.currentConditionCode) {
    object->setProperty("currentConditionCode", *record.currentConditionCode);
  }
  number("altitudeFeet", record.altitudeFeet);
  number("altitudeMeters", record.altitudeMeters);
  if (record.preferredAltitudeUnit) {
    const bool meter = static_cast<int32_t>(*record.preferredAltitudeUnit) == 1;
    object->setProperty("preferredAltitudeUnit", std::string(meter ? "METER" : "FOOT"));
  }
  return object;
}

WeatherModule::WeatherModule(versioning::Version version, std::shared_ptr<IWeatherService> service)
    : PromiseFunctionsModule("Weather", "WeatherModule",
                             {{"getWeather", &IWeatherService::getWeather}}, std::move(version),
                             std::move(service),
                             [](IScriptObjectCreator& creator, WeatherData record) {
                               return toWeatherObject(creator, record);
                             }) {}

std::shared_ptr<IModuleFactory> createWeatherModuleFactory(
    versioning::Version version, std::shared_ptr<IWeatherService> service) {
  return std::make_shared<WeatherModuleFactory>(std::move(version), std::move(service));
}

}  // namespace plimo::fx::scripting::api::weather_module
