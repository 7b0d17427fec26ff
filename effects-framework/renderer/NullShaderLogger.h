// The shader-log sink the engine installs: accepts every report and drops it, so the render
// context's sink is never null. Stateless; any thread may call it.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/IShaderLogger.h"

namespace plimo::renderer {

class FXENGINE_EXPORT NullShaderLogger : public IShaderLogger {
 public:
  void log(int32_t kind, std::string message) override;
  ~NullShaderLogger() override;
};

}  // namespace plimo::renderer
