#include "effects-framework/fx/scripting/modules/instruction/InstructionModule.h"

#include <utility>

#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::instruction_module {
namespace {

namespace ids = modules::ids;
namespace bind = reflection::binding;
using reflection::TypeSystemPtr;
using reflection::Value;

services::IInstructionService* serviceOf(void* receiver) {
  return static_cast<InstructionModule*>(receiver)->service();
}

const char* const kTypeNames[] = {
    "EFFECT_INCLUDE_SOUND", "NOD_HEAD",        "OPEN_MOUTH",  "RAISE_EYEBROWS", "SHAKE_HEAD",
    "TALK_TO_CHANGE_VOICE", "TAP_TO_ADD_TEXT", "TAP_HASHTAG", "TAP_TO_ADVANCE", "WAVE",
};

}  // namespace

InstructionModule::InstructionModule(versioning::Version version,
                                     std::shared_ptr<services::IInstructionService> service,
                                     std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : version_(std::move(version)),
      service_(std::move(service)),
      reactiveContext_(std::move(reactiveContext)) {}

void InstructionModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  reflection::ClassBuilder c(builder, "InstructionModule", ids::kInstructionModule, 0, nullptr);
  // The enum is looked up before the argument is read, so that a missing enum is named first.
  reflection::method("show", [](const TypeSystemPtr& ts, void* receiver,
                                const std::vector<Value>& arguments) {
    reflection::checkNativeCall(receiver, arguments, 1);
    const auto type =
        static_cast<int32_t>(model::enumFromValue(ts, ids::kInstructionType, arguments[0]));
    if (auto* service = serviceOf(receiver)) service->showInstruction(type, kDisplayTimeMs);
    return Value(nullptr);
  })(c);
  bind::addMethod(c, "showCustom", [](void* receiver, std::string text) {
    if (auto* service = serviceOf(receiver)) service->showCustomInstruction(text, kDisplayTimeMs);
    return Value(nullptr);
  });
  bind::addMethod(c, "hide", [](void* receiver) {
    if (auto* service = serviceOf(receiver)) service->hideInstruction();
    return Value(nullptr);
  });
  reflection::PropertyDef(
      "automaticInstructionsEnabled",
      [](const TypeSystemPtr&, void* receiver) {
        auto* service = serviceOf(receiver);
        return Value(service != nullptr && service->automaticInstructionsEnabled());
      },
      [](const TypeSystemPtr&, void* receiver, Value value) {
        const bool enabled = reflection::toBool(value);
        if (auto* service = serviceOf(receiver)) service->setAutomaticInstructionsEnabled(enabled);
      })
      .addTo(c);

  reflection::EnumBuilder type(builder, ids::kInstructionType, 0, std::string("Type"));
  for (int value = 1; value <= 10; ++value) type.addValue(value, kTypeNames[value - 1]);
}

std::shared_ptr<IScriptingObject> InstructionModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory>,
    const reflection::TypeSystem& typeSystem) {
  return modules::exposeModule(creator, typeSystem, ids::kInstructionModule, this);
}

std::shared_ptr<IModuleFactory> createInstructionModuleFactory(
    versioning::Version version, std::shared_ptr<services::IInstructionService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  return std::make_shared<InstructionModuleFactory>(std::move(version), std::move(service),
                                                    std::move(reactiveContext));
}

}  // namespace plimo::fx::scripting::api::instruction_module
