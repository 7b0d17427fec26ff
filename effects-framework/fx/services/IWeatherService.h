// The platform's weather service; also the Weather script module's source. As a text source it
// answers its sub-keys of dynamic texts; the services that implement it add their own operations.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::services {

class FXENGINE_EXPORT IWeatherService : public IDynamicTextSource {
 public:
  ~IWeatherService() override;
};

}  // namespace plimo::services
