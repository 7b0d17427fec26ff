// The tween library of classic-interface scripts: evaluates Tween.js (built into the engine) in
// a script context, installs "console" with its "log" into the script logger, and advances every
// tween once per frame through "TWEEN.update".
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::scripting {

// The Tween.js text as the engine carries it.
FXENGINE_EXPORT extern const std::string tweenLibrarySource;

class FXENGINE_EXPORT TweenLibrary {
 public:
  TweenLibrary(platform::ILogger& engineLogger, platform::ILogger& scriptLogger);

  // Throws InvariantException when the library defines no "TWEEN" or no "TWEEN.update" object.
  void load(IScriptingContext& context);
  // Calls "TWEEN.update"() when loaded; script errors of tween callbacks are dropped.
  void update(IScriptingContext& context);
  // Drops the script function; to be called before the context dies.
  void release() { updateFunction_.reset(); }

 private:
  platform::ILogger& scriptLogger_;
  std::shared_ptr<IScriptingObject> updateFunction_;
};

}  // namespace plimo::fx::scripting
