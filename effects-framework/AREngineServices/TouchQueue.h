// The touch service's queue: taps pushed on Java threads wait here until the frame loop takes
// them all for the engine.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "effects-framework/fx/services/ITouchService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT TouchQueue : public ITouchService {
 public:
  std::optional<std::vector<std::shared_ptr<Touch>>> takeTouches() override;
  void push(std::shared_ptr<Touch> touch);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Touch>> touches_;
};

}  // namespace plimo::services
