// The contract of native method functions: the receiver check, then the argument-count check,
// with the texts every binding shares; and the method functions of the document model's
// collections of plain values (texts, pass buffers, shader parameters, surfaces, audio
// transforms and their parameters), whose "add" copies each element in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/common/reflection/Value.h"

namespace plimo::fx::scripting::reflection {

// Throws ReflectionError "Detected method call with 'this' which is not a reflected native
// object" without a receiver.
FXENGINE_EXPORT void checkReceiver(bool hasReceiver);

// Throws ReflectionError "Detected method call with 'this' which is not a reflected native
// object" without a receiver, else "Wrong number of arguments: expected <expected>, received
// <n>" when the counts differ. Hand-written method bodies and the script modules' adapters call
// it first; a receiver pointer converts to `hasReceiver`.
FXENGINE_EXPORT void checkNativeCall(bool hasReceiver, const std::vector<Value>& arguments,
                                     std::size_t expected);

// The text converter in the common converter form: a copy of a text value, else ReflectionError
// "Type mismatch. Expected: string" (null included). The type system is not consulted.
FXENGINE_EXPORT std::string toText(const TypeSystemPtr& typeSystem, const Value& value);

// "size": no arguments, the count as a 64-bit integer. An empty count function throws
// std::bad_function_call when called.
using CountFunc = std::function<long long(void* receiver)>;
FXENGINE_EXPORT MethodFunc sizeMethod(CountFunc count);

// "add" of a value list: every argument converted by `convert` and appended as a copy, first to
// last; a failing argument ends the call and keeps what was appended before. Without a receiver
// it fails before looking at the arguments. Returns null.
template <typename Element>
MethodFunc addValueMethod(
    std::function<std::vector<Element>&(void* receiver)> list,
    std::function<Element(const TypeSystemPtr& typeSystem, const Value& argument)> convert) {
  return [list = std::move(list), convert = std::move(convert)](
             const TypeSystemPtr& typeSystem, void* receiver, const std::vector<Value>& arguments) {
    checkReceiver(receiver != nullptr);
    std::vector<Element>& elements = list(receiver);
    for (const Value& argument : arguments) {
      const Value copy = argument;
      elements.push_back(convert(typeSystem, copy));
    }
    return Value(nullptr);
  };
}

// The element behind a reference to class `classId` (or a subclass), copied.
template <typename Element>
Element copyReferencedObject(const TypeSystemPtr& typeSystem, const Value& value, ClassId classId) {
  return *static_cast<const Element*>(detail::toNativeObject(typeSystem, value, classId));
}

}  // namespace plimo::fx::scripting::reflection
