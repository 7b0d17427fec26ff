// The instruction service: short on-screen instructions the host app draws. The effect hands it
// every frame's snapshot, from which it decides its automatic instructions.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"

namespace plimo::services {

class FXENGINE_EXPORT IInstructionService {
 public:
  virtual ~IInstructionService();
  // Once per frame, on the rendering thread.
  virtual void update(const EffectDataSnapshot& snapshot) = 0;
};

}  // namespace plimo::services
