// The "Instruction" script module: shows one of the ten predefined instructions (named by the
// enum "Type") or a custom text for 5000 ms, hides it, and reads and sets whether the effect's
// automatic instructions are on. Every call goes straight to the instruction service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/IInstructionService.h"

namespace plimo::fx::scripting::api::instruction_module {

inline constexpr int64_t kDisplayTimeMs = 5000;

// Without a service the calls check their arguments and do nothing; the flag reads false.
class FXENGINE_EXPORT InstructionModule : public IModule {
 public:
  InstructionModule(versioning::Version version,
                    std::shared_ptr<services::IInstructionService> service,
                    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

  std::string getName() override { return "Instruction"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  services::IInstructionService* service() const { return service_.get(); }

 private:
  versioning::Version version_;
  std::shared_ptr<services::IInstructionService> service_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
};

using InstructionModuleFactory =
    modules::ModuleFactory<InstructionModule, versioning::Version,
                           std::shared_ptr<services::IInstructionService>,
                           std::shared_ptr<reactive::ReactiveContext>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createInstructionModuleFactory(
    versioning::Version version, std::shared_ptr<services::IInstructionService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

}  // namespace plimo::fx::scripting::api::instruction_module
