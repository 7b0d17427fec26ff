// The scripting host's interfaces: IScriptObjectCreator makes objects of one script context,
// IScriptingContext adds evaluation, the global object and error reporting, and IScriptingHost
// makes one context per effect.
#pragma once

#include <memory>
#include <vector>

#include <wemble/StringPiece.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/scripting/IScriptingObject.h"
#include "effects-framework/common/scripting/ScriptingException.h"

namespace plimo::fx {

// Labels name objects in debug output; they are copied.
class FXENGINE_EXPORT IScriptObjectCreator {
 public:
  // A new, empty plain object.
  virtual std::shared_ptr<IScriptingObject> createObject(wemble::StringPiece label) = 0;
  virtual std::shared_ptr<IScriptingObject> createArray(
      const std::vector<ScriptingValue>& elements) = 0;
  // The script's own JSON.parse; rejected text throws ScriptingException.
  virtual ScriptingValue parseJSON(wemble::StringPiece text) = 0;
  // A new native object without data, callable or properties.
  virtual std::shared_ptr<INativeScriptingObject> createNativeObject(wemble::StringPiece label) = 0;
  virtual ~IScriptObjectCreator();
};

class FXENGINE_EXPORT IScriptingContext : public IScriptObjectCreator {
 public:
  // Valid while the context lives.
  virtual IScriptingObject* getGlobalObject() = 0;
  // Evaluates under the source URL "file:///" + name. A script error goes to the error handler;
  // evaluate itself does not throw for it.
  virtual ScriptingValue evaluate(wemble::StringPiece source, wemble::StringPiece name) = 0;
  // Hands the exception to the application's error handler, when there is one.
  virtual void reportException(const ScriptingException& exception) = 0;
  virtual void collectGarbage() = 0;
  ~IScriptingContext() override;
};

class FXENGINE_EXPORT IScriptingHost {
 public:
  virtual std::unique_ptr<IScriptingContext> createContext() = 0;
  virtual ~IScriptingHost();
};

}  // namespace plimo::fx
