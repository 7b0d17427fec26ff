/*
 * Loading evaluates the tween script in a context and keeps its update function, which the
 * per-frame update then calls. The console object goes into the global scope before the script
 * runs, and the function is looked up only afterwards. While no function is kept, update does
 * nothing.
 */
#include "effects-framework/fx/scripting/TweenLibrary.h"

#include <variant>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting {
namespace {

namespace reflection = scripting::reflection;

constexpr reflection::ClassId kConsoleClassId = 6;

}  // namespace

TweenLibrary::TweenLibrary(platform::ILogger&, platform::ILogger& scriptLogger)
    : scriptLogger_(scriptLogger) {}

void TweenLibrary::load(IScriptingContext& context) {
  reflection::TypeSystemBuilder builder;
  reflection::ClassBuilder console(builder, "", kConsoleClassId, 0, nullptr);
  // Loggers outlive every script context, so the method may keep the reference.
  platform::ILogger& scriptLogger = scriptLogger_;
  // Capturing a reference by reference binds the logger itself, not the local name, so the lambda
  // stays valid after load returns. The "%s" keeps percent signs in script text from acting as
  // format directives.
  reflection::unaryMethod(
      "log", [&scriptLogger](const reflection::TypeSystemPtr&, reflection::Value argument) {
        scriptLogger.log(platform::LogLevel::Info, "%s", reflection::toString(argument).c_str());
        return reflection::Value();
      })(console);
  reflection::TypeSystemPtr typeSystem = builder.build();
  reflection::ReflectedObj consoleObject(typeSystem, kConsoleClassId, &scriptLogger_);
  context.getGlobalObject()->setProperty("console", consoleObject.moveToScript(context));

  context.evaluate(tweenLibrarySource, "Tween.js");
  std::shared_ptr<IScriptingObject> tween =
      scriptObjectOf(context.getGlobalObject()->getProperty("TWEEN"));
  if (tween == nullptr) throw InvariantException("JS TWEEN is not found or is not an object");
  std::shared_ptr<IScriptingObject> update = scriptObjectOf(tween->getProperty("update"));
  if (update == nullptr) {
    throw InvariantException("JS TWEEN.update is not found or is not an object");
  }
  // Assigned last, so a load that throws leaves the earlier function in place, or none after a
  // failed first load.
  updateFunction_ = std::move(update);
}

void TweenLibrary::update(IScriptingContext& /*context*/) {
  if (updateFunction_ == nullptr) return;
  try {
    updateFunction_->call(nullptr, {});
  } catch (const ScriptingException&) {
    // Tween callbacks are the script's own; their errors never stop the frame.
  }
}

}  // namespace plimo::fx::scripting
