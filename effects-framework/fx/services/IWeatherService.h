// The platform's weather service; also the Weather script module's source. The weather record
// arrives later through a future; as a text source it answers the four WEATHER keys.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::services {

enum class TemperatureUnit : int32_t { FAHRENHEIT = 0, CELSIUS = 1 };
enum class AltitudeUnit : int32_t { FOOT = 0, METER = 1 };

// The weather at the device's place; every field may be absent. Copied by value.
struct WeatherData {
  std::optional<int32_t> sunriseHour;
  std::optional<int32_t> sunriseMinute;
  std::optional<int32_t> sunsetHour;
  std::optional<int32_t> sunsetMinute;
  std::optional<float> tempCelsius;
  std::optional<float> tempFahrenheit;
  std::optional<TemperatureUnit> preferredTempUnit;
  std::optional<float> altitudeMeters;
  std::optional<float> altitudeFeet;
  std::optional<AltitudeUnit> preferredAltitudeUnit;
  std::optional<std::string> currentConditionCode;
};

class FXENGINE_EXPORT IWeatherService : public IDynamicTextSource {
 public:
  ~IWeatherService() override;
  // A new platform request on every call. Requires: the engine's thread.
  virtual std::future<WeatherData> getWeather() = 0;
};

}  // namespace plimo::services
