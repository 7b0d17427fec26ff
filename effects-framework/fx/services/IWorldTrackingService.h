// The platform's world-tracking service: tracks a screen point for the WorldTracking script
// module.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IWorldTrackingService {
 public:
  virtual ~IWorldTrackingService();
};

}  // namespace plimo::services
