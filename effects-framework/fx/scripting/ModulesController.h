// The module controller of one effect: it owns the script modules, builds one type system from
// all of them, publishes each module's script object for the global "require", and runs the
// per-frame promise delivery and module updates.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/scripting/PromiseFactory.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::scripting::api {

// Requires: the context outlives the controller, and no script runs between the controller's
// destruction and the context's ("require" keeps a pointer to the controller).
class FXENGINE_EXPORT ModulesController {
 public:
  // Creates the promise factory and installs the global "require".
  ModulesController(platform::ILogger& logger, IScriptingContext* context);
  ~ModulesController();
  ModulesController(const ModulesController&) = delete;
  ModulesController& operator=(const ModulesController&) = delete;

  // Throws std::exception when a module of the same name is held already; the first one stays.
  void addModule(unique_ref<IModule> module);
  // Registers every module's types into one type system, publishes every module's object with
  // all enums of that type system, then evaluates the modules' scripts.
  void initializeModules();
  // Delivers settled promises, then updates every module; the first exception ends the walk.
  void update(const UpdateInput& input, const services::EffectDataSnapshot& snapshot);

  // The body of "require"(name): the published object of that module, or undefined.
  ScriptingValue nativeRequire(INativeScriptingObject& self, IScriptingObject* thisObject,
                               std::vector<ScriptingValue> arguments);

  const std::shared_ptr<PromiseFactory>& promiseFactory() const { return promiseFactory_; }
  // The classes and members the modules registered; null before initializeModules.
  const reflection::TypeSystemPtr& typeSystem() const { return typeSystem_; }

 private:
  IScriptingContext* context_;
  std::unordered_map<std::string, std::shared_ptr<IScriptingObject>> publishedObjects_;
  std::shared_ptr<PromiseFactory> promiseFactory_;
  std::unordered_map<std::string, unique_ref<IModule>> modules_;
  reflection::TypeSystemPtr typeSystem_;
};

}  // namespace plimo::fx::scripting::api
