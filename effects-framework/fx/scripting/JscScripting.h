// The JavaScriptCore scripting host. The application builds one ScriptingHost with its script
// error handler; every effect gets a context of its own from it, with one engine global context,
// the native class through which native objects reach scripts, and its own copy of the handler.
#pragma once

#include <functional>
#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/scripting/ScriptingException.h"

namespace plimo::fx::jsc {

class FXENGINE_EXPORT ScriptingHost : public IScriptingHost {
 public:
  using ErrorHandler = std::function<void(ScriptingException)>;

  // The handler may be empty: script errors are then dropped.
  explicit ScriptingHost(ErrorHandler errorHandler);
  ~ScriptingHost() override;

  // Contexts keep their own copy of the handler and may outlive the host.
  std::unique_ptr<IScriptingContext> createContext() override;

 private:
  ErrorHandler errorHandler_;
};

}  // namespace plimo::fx::jsc
