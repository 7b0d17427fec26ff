// The device's speed from Java, and its three SPEED texts ("speedmph", "speedkmph",
// "speedunit") for dynamic text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"

namespace plimo::dataprovider {

// One sample, never changed once stored. `speed` is in kilometres per hour; `unit` 0 is km/h,
// 1 mph.
struct SpeedData {
  float speed = 0;
  std::optional<int32_t> unit;
};

class FXENGINE_EXPORT ISpeedDataProvider : public services::IDynamicTextSource {
 public:
  ~ISpeedDataProvider() override;
  // Absent before the first sample.
  virtual std::optional<std::shared_ptr<const SpeedData>> getSpeedData() = 0;
};

}  // namespace plimo::dataprovider
