// The platform's inter-effect linking service: lets an effect ask the host app to go to another
// effect.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

class FXENGINE_EXPORT IInterEffectLinkingService {
 public:
  virtual ~IInterEffectLinkingService();
};

}  // namespace plimo::services
