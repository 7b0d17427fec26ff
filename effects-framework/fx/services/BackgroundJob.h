// The base of one frame's result that a data provider's background worker publishes. Results
// are shared between the worker, the provider and their readers; the engine reads them through
// the providers' own types.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {

class FXENGINE_EXPORT IBackgroundJob {
 public:
  virtual ~IBackgroundJob();
};

}  // namespace plimo::fx
