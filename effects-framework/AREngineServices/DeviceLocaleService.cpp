#include "effects-framework/AREngineServices/DeviceLocaleService.h"

#include <utility>

namespace plimo::services {

std::string DeviceLocaleService::getDeviceLocaleIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  return identifier_;
}

void DeviceLocaleService::setDeviceLocaleIdentifier(std::string identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  identifier_ = std::move(identifier);
}

}  // namespace plimo::services
