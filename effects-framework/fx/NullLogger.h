// The logger that drops every line, for the render context's second logger slot of the engine.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::platform {

class FXENGINE_EXPORT NullLogger : public ILogger {
 public:
  void log(LogLevel level, const char* format, ...) override;
  ~NullLogger() override;
};

}  // namespace plimo::platform
