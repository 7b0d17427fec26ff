// The base of one frame's result that a data provider's background worker publishes. Results
// are shared between the worker, the provider and their readers; the engine reads them through
// the providers' own types.
#pragma once

#include <exception>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {

class FXENGINE_EXPORT IBackgroundJob {
 public:
  virtual ~IBackgroundJob();
  // The work for the frame failed: readers of the result get `error`. A result that already
  // has its value keeps it.
  virtual void fail(std::exception_ptr error);
};

}  // namespace plimo::fx
