/*
 * Swaps the whole list out under the lock that guards each push, so a touch is handed over exactly
 * once, in push order.
 */
#include "effects-framework/AREngineServices/TouchQueue.h"

#include <utility>

namespace plimo::services {

std::optional<std::vector<std::shared_ptr<Touch>>> TouchQueue::takeTouches() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (touches_.empty()) return std::nullopt;
  return std::exchange(touches_, {});
}

void TouchQueue::push(std::shared_ptr<Touch> touch) {
  std::lock_guard<std::mutex> lock(mutex_);
  touches_.push_back(std::move(touch));
}

}  // namespace plimo::services
