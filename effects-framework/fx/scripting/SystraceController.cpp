/*
 * Puts two native functions on the script's global object, both through defineFunction, and routes
 * each call to a member handler. The handlers return undefined; the begin handler also demands a
 * string as its first argument.
 */
#include "effects-framework/fx/scripting/SystraceController.h"

#include <string>
#include <utility>
#include <variant>

namespace plimo::fx::scripting {

SystraceController::SystraceController(platform::ILogger&, IScriptingContext* context)
    : context_(context) {
  defineFunction("nativeTraceBeginSection", &SystraceController::beginSection);
  defineFunction("nativeTraceEndSection", &SystraceController::endSection);
}

void SystraceController::defineFunction(const char* name, Handler handler) {
  std::shared_ptr<INativeScriptingObject> function =
      context_->createNativeObject("SystraceController");
  // The closure keeps a plain pointer to this controller, so no script may call the functions once
  // it is destroyed.
  function->setCallable([this, handler](INativeScriptingObject& self, IScriptingObject* thisObject,
                                        std::vector<ScriptingValue> arguments) {
    return (this->*handler)(self, thisObject, std::move(arguments));
  });
  context_->getGlobalObject()->setProperty(name, function);
}

ScriptingValue SystraceController::beginSection(INativeScriptingObject& /*self*/,
                                                IScriptingObject* /*thisObject*/,
                                                std::vector<ScriptingValue> arguments) {
  // A missing argument fails just as std::get does on one of another kind: no argument and a
  // number both throw bad_variant_access, while "load" returns undefined.
  if (arguments.empty()) throw std::bad_variant_access();
  static_cast<void>(std::get<std::string>(arguments.front()));
  return ScriptingValueUndefined();
}

ScriptingValue SystraceController::endSection(INativeScriptingObject& /*self*/,
                                              IScriptingObject* /*thisObject*/,
                                              std::vector<ScriptingValue> /*arguments*/) {
  return ScriptingValueUndefined();
}

}  // namespace plimo::fx::scripting
