// The platform's locale service: the device's locale identifier that Java pushes in, for the
// Locale script module.
#pragma once

#include <string>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT ILocaleService {
 public:
  virtual ~ILocaleService();
  // Empty until the platform first sets it. Any thread.
  virtual std::string getDeviceLocaleIdentifier() = 0;
};

}  // namespace plimo::services
