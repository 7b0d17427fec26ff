#include "effects-framework/fx/scripting/ModuleList.h"

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/scripting/modules/ReactiveModule.h"

namespace plimo::fx::scripting::api {

const std::vector<ModuleListEntry>& engineModuleList() {
  static const std::vector<ModuleListEntry> entries = {
      {"Reactive", nullptr,
       [](const ModuleListInputs& inputs) {
         return reactive_module::createReactiveModuleFactory(inputs.reactiveContext, inputs.version,
                                                             inputs.manifest.scriptFeatures,
                                                             inputs.timeProvider);
       }},
  };
  return entries;
}

std::vector<std::shared_ptr<IModuleFactory>> buildModuleFactories(
    const std::vector<ModuleListEntry>& entries, const ModuleListInputs& inputs) {
  std::vector<std::shared_ptr<IModuleFactory>> factories;
  for (const ModuleListEntry& entry : entries) {
    if (entry.condition && !entry.condition(inputs)) continue;
    std::shared_ptr<IModuleFactory> factory = entry.createFactory(inputs);
    PLIMO_SOFT_ASSERT(factory != nullptr);
    if (factory != nullptr) factories.push_back(std::move(factory));
  }
  return factories;
}

}  // namespace plimo::fx::scripting::api
