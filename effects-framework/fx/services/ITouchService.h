// The touch service the host hands out: the taps queued since the frame loop last took them.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/Touch.h"

namespace plimo::services {

class FXENGINE_EXPORT ITouchService {
 public:
  // Every queued touch in push order, leaving the queue empty; no list at all when none is queued.
  virtual std::optional<std::vector<std::shared_ptr<Touch>>> takeTouches() = 0;
  virtual ~ITouchService();
};

}  // namespace plimo::services
