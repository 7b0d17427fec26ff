// Builders of computed properties for reflected classes: properties that report a change code,
// setters that take another reflected object, methods that find an object by name, getters and
// setters over member functions, and the class change hook that turns a change code into a
// report. The script modules and the legacy global API define their computed properties so.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"

namespace plimo::fx::scripting::reflection {

using Getter = PropertyDef::Getter;
using Setter = PropertyDef::Setter;
using ChangeHook = std::function<void(void* object, const int& changeCode)>;

// Applying the modifier adds the property to the class.
FXENGINE_EXPORT ClassModifier asModifier(PropertyDef property);

// A property whose successful sets report `changeCode` to the class's change hook.
template <typename TypedGetter, typename TypedSetter>
PropertyDef trackedProperty(const char* name, TypedGetter getter, TypedSetter setter,
                            int changeCode) {
  return PropertyDef(name, Getter(std::move(getter)), Setter(std::move(setter)), changeCode, 0);
}

// A setter whose value must be a reflected object of class `required` or a subclass; the typed
// setter then gets the receiver's and the referenced native objects.
template <typename Model, typename Referenced>
Setter referenceSetter(std::function<void(Model& object, Referenced& referenced)> typedSetter,
                       ClassId required) {
  return [typedSetter = std::move(typedSetter), required](const TypeSystemPtr& typeSystem,
                                                          void* object, Value value) {
    void* referenced = detail::toNativeObject(typeSystem, value, required);
    typedSetter(*static_cast<Model*>(object), *static_cast<Referenced*>(referenced));
  };
}

// A one-argument method: finds a document object by name in the receiver and wraps it, or
// returns null when nothing matches.
using FindFunc = std::function<void*(void* owner, const std::string& name)>;
using WrapFunc = std::function<Value(const TypeSystemPtr& typeSystem, void* found)>;
FXENGINE_EXPORT MethodFunc lookupMethod(FindFunc find, WrapFunc wrap);

template <typename Class>
Getter memberFunctionGetter(double (Class::*function)() const) {
  return [function](const TypeSystemPtr&, void* object) {
    return Value((static_cast<const Class*>(object)->*function)());
  };
}

// Takes a number or an integer; anything else is "Type mismatch. Expected: double".
template <typename Class>
Setter memberFunctionSetter(void (Class::*function)(double)) {
  return [function](const TypeSystemPtr&, void* object, Value value) {
    (static_cast<Class*>(object)->*function)(toDouble(value));
  };
}

// Makes `hook` the class's change hook, replacing an earlier one.
FXENGINE_EXPORT ClassModifier changeHook(ChangeHook hook);

}  // namespace plimo::fx::scripting::reflection
