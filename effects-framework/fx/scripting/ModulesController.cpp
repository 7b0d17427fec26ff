/*
 * Joins an effect's script modules to its script context. Modules are collected by name, and
 * initializeModules then takes them through three full passes: types, script objects, scripts. The
 * objects go into publishedObjects_, where the native function behind "require" looks them up.
 * Each later update delivers settled promises before the modules get their turn. A module must be
 * added before initializeModules, which is where its types are registered and its object is
 * published.
 */
#include "effects-framework/fx/scripting/ModulesController.h"

#include <exception>
#include <utility>
#include <variant>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::fx::scripting::api {

IModule::~IModule() = default;
IModuleFactory::~IModuleFactory() = default;

ModulesController::ModulesController(platform::ILogger&, IScriptingContext* context)
    : context_(context), promiseFactory_(PromiseFactory::create(*context)) {
  std::shared_ptr<INativeScriptingObject> require =
      context_->createNativeObject("ModulesController");
  require->setCallable([this](INativeScriptingObject& self, IScriptingObject* thisObject,
                              std::vector<ScriptingValue> arguments) {
    return nativeRequire(self, thisObject, std::move(arguments));
  });
  context_->getGlobalObject()->setProperty("require", require);
}

ModulesController::~ModulesController() {
  // Modules may hold objects of the type system and promises of the factory.
  typeSystem_.reset();
  modules_.clear();
  promiseFactory_.reset();
  publishedObjects_.clear();
}

void ModulesController::addModule(unique_ref<IModule> module) {
  std::string name = module->getName();
  if (modules_.count(name) != 0) throw std::exception();
  modules_.emplace(std::move(name), std::move(module));
}

void ModulesController::initializeModules() {
  reflection::TypeSystemBuilder builder;
  // The map is unordered, so modules get their turn in no fixed order and none may rely on another
  // having gone first. The types are complete only after this whole loop, which is why the type
  // system is built outside it.
  for (auto& [name, module] : modules_) module->registerTypes(builder);
  typeSystem_ = builder.build();
  for (auto& [name, module] : modules_) {
    std::shared_ptr<IScriptingObject> object =
        module->initialize(*context_, promiseFactory_, *typeSystem_);
    if (object != nullptr) reflection::exposeEnums(*context_, *object, typeSystem_);
    // A null object is stored as well: nativeRequire then finds the name and returns the null
    // pointer rather than undefined.
    publishedObjects_[name] = std::move(object);
  }
  // A separate pass, so that a module's script can already require any other module.
  for (auto& [name, module] : modules_) {
    for (const std::string& source : module->getScripts()) context_->evaluate(source, "");
  }
}

void ModulesController::update(const UpdateInput& input,
                               const services::EffectDataSnapshot& snapshot) {
  promiseFactory_->deliverSettled();
  for (auto& [name, module] : modules_) module->update(*context_, input, snapshot);
}

ScriptingValue ModulesController::nativeRequire(INativeScriptingObject& /*self*/,
                                                IScriptingObject* /*thisObject*/,
                                                std::vector<ScriptingValue> arguments) {
  PLIMO_SOFT_ASSERT(!publishedObjects_.empty());
  if (arguments.empty()) return ScriptingValueUndefined();
  // A name of another kind throws bad_variant_access, which reaches the script as an exception.
  const std::string& name = std::get<std::string>(arguments.front());
  auto found = publishedObjects_.find(name);
  if (found == publishedObjects_.end()) return ScriptingValueUndefined();
  return found->second;
}

}  // namespace plimo::fx::scripting::api
