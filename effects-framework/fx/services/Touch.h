// One touch of a frame, shared by pointer between the platform's touch service, the frame's data
// snapshot, the effect's gestures and the UI-control service. By the end of a frame every touch
// is handled, and `consumed` tells whether the effect used it.
#pragma once

#include <cstdint>
#include <utility>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT Touch {
 public:
  // Type 0 is a tap.
  Touch(std::pair<uint32_t, uint32_t> location, int32_t type, int32_t state);

  // (x, y) in pixels.
  std::pair<uint32_t, uint32_t> getLocation() const { return location_; }
  int32_t getType() const { return type_; }
  int32_t getState() const { return state_; }

  // A gesture of the effect claimed the touch: consumed and handled.
  void markConsumed();
  // Nobody claimed it: not consumed, handled.
  void markNotConsumed();
  bool isConsumed() const { return consumed_; }
  bool isHandled() const { return handled_; }

 private:
  std::pair<uint32_t, uint32_t> location_;
  int32_t type_;
  int32_t state_;
  bool consumed_ = false;
  bool handled_ = false;
};

}  // namespace plimo::services
