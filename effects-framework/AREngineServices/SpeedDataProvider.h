// The latest speed Java reports, and its SPEED texts for dynamic text. Samples are replaced
// whole and never changed, so a reader's copy stays valid without the lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "effects-framework/fx/services/ISpeedDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::dataprovider {

class FXBRIDGE_EXPORT SpeedDataProvider : public ISpeedDataProvider {
 public:
  SpeedDataProvider();
  ~SpeedDataProvider() override;

  // "speedmph" and "speedkmph" with two decimals at most ("%g"), "speedunit" as "km/h", "mph"
  // or ""; nothing before the first sample or for another key.
  std::optional<std::string> getText(const std::string& subKey,
                                     std::optional<std::string> args) override;
  std::optional<std::shared_ptr<const SpeedData>> getSpeedData() override;
  void setSpeedData(std::shared_ptr<const SpeedData> data);

 private:
  std::mutex mutex_;
  std::shared_ptr<const SpeedData> latest_;
};

}  // namespace plimo::dataprovider
