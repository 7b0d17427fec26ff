// The script-module interfaces: a module registers its types, builds the script object that
// "require" returns for its name, and does its work once per frame; a factory makes one module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/fx/UpdateInput.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/scripting/PromiseFactory.h"
#include "effects-framework/fx/services/EffectDataSnapshot.h"

namespace plimo::fx::scripting::api {

class FXENGINE_EXPORT IModule {
 public:
  // The key under which "require" finds the module.
  virtual std::string getName() = 0;
  virtual void registerTypes(reflection::TypeSystemBuilder& builder) = 0;
  // `typeSystem` holds the types of every module of the effect.
  virtual std::shared_ptr<IScriptingObject> initialize(
      IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> promiseFactory,
      const reflection::TypeSystem& typeSystem) = 0;
  // Evaluated once every module is initialised.
  virtual std::vector<std::string> getScripts() = 0;
  virtual void update(IScriptObjectCreator& creator, const UpdateInput& input,
                      const services::EffectDataSnapshot& snapshot) = 0;
  virtual ~IModule();
};

class FXENGINE_EXPORT IModuleFactory {
 public:
  virtual unique_ref<IModule> create() = 0;
  virtual ~IModuleFactory();
};

}  // namespace plimo::fx::scripting::api
