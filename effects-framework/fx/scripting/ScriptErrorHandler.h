// The engine's default script-error handler, which the application may hand to the scripting
// host: it logs each script error and lets the frame go on.
#pragma once

#include <functional>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx {

// Logs "JavaScript error: %s" at level Error through `logger`, which must outlive the handler.
FXENGINE_EXPORT std::function<void(ScriptingException)> getLogAndIgnoreScriptErrorHandler(
    platform::ILogger& logger);

}  // namespace plimo::fx
