// The source of the frame's data snapshot: the render session asks it once per update while an
// effect is installed.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"

namespace plimo::services {

class FXENGINE_EXPORT ISnapshotSource {
 public:
  virtual EffectDataSnapshot getSnapshot() = 0;
  virtual ~ISnapshotSource();
};

}  // namespace plimo::services
