// The platform's location service: the current city's name, answered later through a future;
// as a text source it answers "currentcity".
#pragma once

#include <future>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::services {

class FXENGINE_EXPORT ILocationService : public IDynamicTextSource {
 public:
  ~ILocationService() override;
  virtual std::future<std::string> getCurrentCityName() = 0;
};

}  // namespace plimo::services
