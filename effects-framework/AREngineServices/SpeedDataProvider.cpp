#include "effects-framework/AREngineServices/SpeedDataProvider.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace plimo::dataprovider {

namespace {

// Hundredths rounded half away from zero, in single precision, printed with "%g" and cut to
// nine characters (what a ten-byte buffer kept).
std::string hundredths(float speedTimes100) {
  const float rounded = std::round(speedTimes100) * 0.01f;
  char text[16];  // "%g" of a float takes at most 13 characters
  std::snprintf(text, sizeof text, "%g", static_cast<double>(rounded));
  return std::string(text).substr(0, 9);
}

}  // namespace

SpeedDataProvider::SpeedDataProvider() = default;
SpeedDataProvider::~SpeedDataProvider() = default;

std::optional<std::shared_ptr<const SpeedData>> SpeedDataProvider::getSpeedData() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!latest_) return std::nullopt;
  return latest_;
}

void SpeedDataProvider::setSpeedData(std::shared_ptr<const SpeedData> data) {
  std::shared_ptr<const SpeedData> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  previous = std::exchange(latest_, std::move(data));
}

std::optional<std::string> SpeedDataProvider::getText(const std::string& subKey) {
  const std::optional<std::shared_ptr<const SpeedData>> data = getSpeedData();
  if (!data || !*data) return std::nullopt;
  const SpeedData& sample = **data;
  if (subKey == "speedmph") return hundredths(sample.speed * 62.13f);
  if (subKey == "speedkmph") return hundredths(sample.speed * 100.0f);
  if (subKey == "speedunit") {
    if (!sample.unit) return std::string();
    if (*sample.unit == 0) return std::string("km/h");
    if (*sample.unit == 1) return std::string("mph");
    return std::string();
  }
  return std::nullopt;
}

}  // namespace plimo::dataprovider
