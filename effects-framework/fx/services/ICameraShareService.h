// The platform's camera-share service: the effect arguments the host app shares.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT ICameraShareService {
 public:
  virtual ~ICameraShareService();
};

}  // namespace plimo::services
