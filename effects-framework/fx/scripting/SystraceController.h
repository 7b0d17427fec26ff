// The two trace-section functions that effect scripts may call around timed sections,
// "nativeTraceBeginSection"(name) and "nativeTraceEndSection"(). They record nothing here.
#pragma once

#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::scripting {

// Requires: no script runs between the controller's destruction and the context's.
class FXENGINE_EXPORT SystraceController {
 public:
  SystraceController(platform::ILogger& logger, IScriptingContext* context);
  SystraceController(const SystraceController&) = delete;
  SystraceController& operator=(const SystraceController&) = delete;

 private:
  using Handler = ScriptingValue (SystraceController::*)(INativeScriptingObject&, IScriptingObject*,
                                                         std::vector<ScriptingValue>);
  void defineFunction(const char* name, Handler handler);
  // The name must be a string; any other kind reaches the script as a native-call exception.
  ScriptingValue beginSection(INativeScriptingObject& self, IScriptingObject* thisObject,
                              std::vector<ScriptingValue> arguments);
  ScriptingValue endSection(INativeScriptingObject& self, IScriptingObject* thisObject,
                            std::vector<ScriptingValue> arguments);

  IScriptingContext* context_;
};

}  // namespace plimo::fx::scripting
