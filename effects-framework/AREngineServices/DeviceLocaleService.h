// The locale service: the device's locale identifier as Java last pushed it, read by the
// Locale script module on the engine's thread.
#pragma once

#include <mutex>
#include <string>

#include "effects-framework/fx/services/ILocaleService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT DeviceLocaleService : public ILocaleService {
 public:
  // Any thread; each read and write is whole.
  std::string getDeviceLocaleIdentifier() override;
  void setDeviceLocaleIdentifier(std::string identifier);

 private:
  std::mutex mutex_;
  std::string identifier_;
};

}  // namespace plimo::services
