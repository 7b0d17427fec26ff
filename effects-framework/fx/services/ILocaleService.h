// The platform's locale service: the device's locale for the Locale script module.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT ILocaleService {
 public:
  virtual ~ILocaleService();
};

}  // namespace plimo::services
