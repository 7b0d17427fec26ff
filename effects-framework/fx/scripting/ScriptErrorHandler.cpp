/*
 * Turns each script error into one log line and then drops it, so nothing is rethrown.
 */
#include "effects-framework/fx/scripting/ScriptErrorHandler.h"

namespace plimo::fx {

std::function<void(ScriptingException)> getLogAndIgnoreScriptErrorHandler(
    platform::ILogger& logger) {
  return [&logger](ScriptingException exception) {
    logger.log(platform::LogLevel::Error, "JavaScript error: %s", exception.what());
  };
}

}  // namespace plimo::fx
