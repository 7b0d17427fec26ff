// What the service and tracking modules share: the factory that makes a module from copies of
// its arguments, the module itself as a view that its script object never owns (the module list
// keeps the module), and small records (a face slot, a hand, a gesture) owned by their script
// object and copied with it.
#pragma once

#include <memory>
#include <tuple>
#include <utility>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/scripting/IScriptingContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"

namespace plimo::fx::scripting::modules {

// A factory whose every create makes a new Module from copies of what it keeps; the arguments
// are the module constructor's, in its order.
template <typename Module, typename... Arguments>
class ModuleFactory : public api::IModuleFactory {
 public:
  explicit ModuleFactory(Arguments... arguments)
      : arguments_(std::forward<Arguments>(arguments)...) {}
  unique_ref<api::IModule> create() override {
    return std::apply(
        [](auto&... a) { return unique_ref<api::IModule>(std::make_unique<Module>(a...)); },
        arguments_);
  }

 private:
  std::tuple<Arguments...> arguments_;
};

// The module's script object. No move-out: moving the module out of it would empty the module
// the executor still updates.
template <typename Module>
std::shared_ptr<IScriptingObject> exposeModule(IScriptObjectCreator& creator,
                                               const reflection::TypeSystem& typeSystem,
                                               reflection::ClassId classId, Module* module) {
  reflection::ReflectedObj object(typeSystem.shared_from_this(), classId, module);
  return object.moveToScript(creator);
}

template <typename Record>
void deleteRecord(void* record) {
  delete static_cast<Record*>(record);
}
template <typename Record>
void* copyRecord(void* record) {
  return new Record(*static_cast<const Record*>(record));
}

// A new script-owned object of the class holding `record`.
template <typename Record>
reflection::Value wrapRecord(const reflection::TypeSystemPtr& typeSystem,
                             reflection::ClassId classId, Record record) {
  auto owned = std::make_unique<Record>(std::move(record));
  reflection::ReflectedObj object(typeSystem, classId, owned.get(), nullptr, deleteRecord<Record>,
                                  copyRecord<Record>);
  owned.release();
  return reflection::shareReflectedObj(std::move(object));
}

}  // namespace plimo::fx::scripting::modules
