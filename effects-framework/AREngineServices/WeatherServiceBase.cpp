/*
 * Answers text queries from one shared future, which is requested once and then polled with a zero
 * wait. Once the answer is ready, getText picks the field by key and formats it in the unit the
 * answer prefers, without converting between units. A field missing from a ready answer gives an
 * empty string, which differs from no value, the result for a pending answer or an unknown key.
 */
#include "effects-framework/AREngineServices/WeatherServiceBase.h"

#include <chrono>
#include <cstdio>

namespace plimo::services {
namespace {

// "%g" into a 13-byte buffer, as the text of every number of this source.
std::string printNumber(float value) {
  // The longest text of a finite float, such as -1.17549e-38, has 12 characters and leaves one for
  // the terminator.
  char buffer[13];
  std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
  return buffer;
}

std::string temperatureValue(const WeatherData& weather) {
  if (weather.preferredTempUnit == TemperatureUnit::CELSIUS && weather.tempCelsius) {
    return printNumber(*weather.tempCelsius);
  }
  if (weather.preferredTempUnit == TemperatureUnit::FAHRENHEIT && weather.tempFahrenheit) {
    return printNumber(*weather.tempFahrenheit);
  }
  return "";
}

std::string altitudeValue(const WeatherData& weather) {
  // Both readings must be present although only one is printed.
  if (!weather.preferredAltitudeUnit || !weather.altitudeMeters || !weather.altitudeFeet) {
    return "";
  }
  return printNumber(*weather.preferredAltitudeUnit == AltitudeUnit::METER ? *weather.altitudeMeters
                                                                           : *weather.altitudeFeet);
}

}  // namespace

std::optional<std::string> WeatherServiceBase::getText(const std::string& key) {
  // Runs before the key is looked at, so even an unknown key starts the request; if getWeather
  // throws, weather_ stays invalid and the next query asks again.
  if (!weather_.valid()) weather_ = getWeather().share();
  enum class Key { kTemperatureValue, kTemperatureUnit, kAltitudeValue, kAltitudeUnit };
  Key which;
  if (key == "temperaturevalue") {
    which = Key::kTemperatureValue;
  } else if (key == "temperatureunit") {
    which = Key::kTemperatureUnit;
  } else if (key == "altitudevalue") {
    which = Key::kAltitudeValue;
  } else if (key == "altitudeunit") {
    which = Key::kAltitudeUnit;
  } else {
    return std::nullopt;
  }
  if (weather_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  const WeatherData weather = weather_.get();
  switch (which) {
    case Key::kTemperatureValue:
      return temperatureValue(weather);
    case Key::kTemperatureUnit:
      if (!weather.preferredTempUnit) return "";
      return *weather.preferredTempUnit == TemperatureUnit::CELSIUS ? "\u00b0C" : "\u00b0F";
    case Key::kAltitudeValue:
      return altitudeValue(weather);
    case Key::kAltitudeUnit:
      if (!weather.preferredAltitudeUnit) return "";
      return *weather.preferredAltitudeUnit == AltitudeUnit::METER ? "m" : "ft";
  }
  return std::nullopt;
}

}  // namespace plimo::services
