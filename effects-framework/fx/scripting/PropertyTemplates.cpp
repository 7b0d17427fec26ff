/*
 * Packs property definitions, name lookups and change hooks into closures that are made now and
 * run later, when a class is built or the method is called.
 */
#include "effects-framework/fx/scripting/PropertyTemplates.h"

#include <memory>

#include "effects-framework/fx/model/MethodBinding.h"

namespace plimo::fx::scripting::reflection {

ClassModifier asModifier(PropertyDef property) {
  // Shared ownership lets copies of the closure use one definition, and lets addTo change it
  // although the lambda's own captures are const.
  auto held = std::make_shared<PropertyDef>(std::move(property));
  return [held](ClassBuilder& builder) { held->addTo(builder); };
}

MethodFunc lookupMethod(FindFunc find, WrapFunc wrap) {
  return [find = std::move(find), wrap = std::move(wrap)](
             const TypeSystemPtr& typeSystem, void* receiver, const std::vector<Value>& arguments) {
    checkNativeCall(receiver != nullptr, arguments, 1);
    const auto* name = std::get_if<std::string>(&arguments.front());
    if (name == nullptr) throw ReflectionError("Type mismatch. Expected: string");
    void* found = find(receiver, *name);
    if (found == nullptr) return Value();
    return wrap(typeSystem, found);
  };
}

ClassModifier changeHook(ChangeHook hook) {
  return [hook = std::move(hook)](ClassBuilder& builder) {
    builder.classDef().propertyChangedCallback = [hook](void* object, int changeCode) {
      hook(object, changeCode);
    };
  };
}

}  // namespace plimo::fx::scripting::reflection
