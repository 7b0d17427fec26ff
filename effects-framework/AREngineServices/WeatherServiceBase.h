// The weather text source over an abstract weather request: the first text query fetches the
// weather once, and that answer (or its failure) serves every later query of the object.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "effects-framework/fx/services/IWeatherService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT WeatherServiceBase : public IWeatherService {
 public:
  // "temperaturevalue", "temperatureunit", "altitudevalue", "altitudeunit"; no value while the
  // answer is pending or for another key. A failed answer is rethrown on every query; a
  // request that throws caches nothing. Requires: the engine's thread; never waits.
  std::optional<std::string> getText(const std::string& key) override;

 private:
  std::shared_future<WeatherData> weather_;
};

}  // namespace plimo::services
