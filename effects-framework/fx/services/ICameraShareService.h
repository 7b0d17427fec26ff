// The platform's camera-share service: the effect arguments the host app shares.
#pragma once

#include <memory>

#include <wemble/dynamic.h>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT ICameraShareService {
 public:
  virtual ~ICameraShareService();
  // Always a JSON object, never null; a later replacement leaves a taken object as it was.
  virtual std::shared_ptr<wemble::dynamic> getEffectArguments() = 0;
};

}  // namespace plimo::services
