// The platform's world-tracking service: tracks a screen point for the WorldTracking script
// module.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IWorldTrackingService {
 public:
  // A point in output pixels; what the tracker does with it is its own.
  virtual void trackPoint(int x, int y) = 0;
  virtual ~IWorldTrackingService();
};

}  // namespace plimo::services
