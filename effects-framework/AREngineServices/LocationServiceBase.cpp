/*
 * Polls one cached shared future with a zero timeout; sharing it lets get() be repeated, which a
 * plain std::future does not allow.
 */
#include "effects-framework/AREngineServices/LocationServiceBase.h"

#include <chrono>

namespace plimo::services {

std::optional<std::string> LocationServiceBase::getText(const std::string& key) {
  if (key != "currentcity") return std::nullopt;
  if (!city_.valid()) city_ = getCurrentCityName().share();
  if (city_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::string();
  return city_.get();
}

}  // namespace plimo::services
