// A shader-log sink that hands every report to an ILogger as an error, for owners that keep one
// logger for everything.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/ILogger.h"
#include "effects-framework/renderer/IShaderLogger.h"

namespace plimo::renderer {

class FXENGINE_EXPORT ForwardingShaderLogger : public IShaderLogger {
 public:
  // Requires: `logger` outlives the sink.
  explicit ForwardingShaderLogger(platform::ILogger& logger) : logger_(logger) {}
  void log(int32_t kind, std::string message) override;
  ~ForwardingShaderLogger() override;

 private:
  platform::ILogger& logger_;
};

}  // namespace plimo::renderer
