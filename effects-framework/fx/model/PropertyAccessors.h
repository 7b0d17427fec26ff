// The accessors that bind a model property to one member: how each kind of member (bools,
// numbers, strings, enumerations, optionals, value records, collections) is read into a
// reflection Value and written from one, with the errors scripts and the document reader see.
// Setters convert first and store last, so a failed conversion leaves the member unchanged.
#pragma once

#include <wemble/Optional.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/model/ReflectedModel.h"

namespace plimo::fx::model {

using scripting::reflection::ClassId;
using scripting::reflection::TypeSystemPtr;
using scripting::reflection::Value;

// "ClassId[" + the id in unsigned decimal + "]".
FXENGINE_EXPORT std::string classIdText(ClassId id);

// The scalar conversions of the setters; each throws ReflectionError "Type mismatch. Expected:
// <kind>" for a value it does not take.
FXENGINE_EXPORT bool boolFromValue(const Value& value);
FXENGINE_EXPORT double doubleFromValue(const Value& value);
FXENGINE_EXPORT float floatFromValue(const Value& value);
FXENGINE_EXPORT int32_t int32FromValue(const Value& value);
FXENGINE_EXPORT int64_t int64FromValue(const Value& value);
FXENGINE_EXPORT std::string stringFromValue(const Value& value);

// The serialized name of an enumeration value, and back; the enumeration's errors.
FXENGINE_EXPORT Value enumToValue(const TypeSystemPtr& typeSystem, ClassId enumId, long long value);
FXENGINE_EXPORT long long enumFromValue(const TypeSystemPtr& typeSystem, ClassId enumId,
                                        const Value& value);

// A view of a member as a reflected object of its class, with the class's move-out function.
template <typename T>
Value memberView(const TypeSystemPtr& typeSystem, ClassId id, T& member) {
  return Value(scripting::reflection::shareReflectedObj(
      scripting::reflection::ReflectedObj(typeSystem, id, &member, nullptr, nullptr, &moveOut<T>)));
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<wemble::Optional<T>> : std::true_type {};

// Converters of the plain member kinds.
template <typename M>
M scalarFromValue(const Value& value) {
  if constexpr (std::is_same_v<M, bool>) {
    return boolFromValue(value);
  } else if constexpr (std::is_same_v<M, double>) {
    return doubleFromValue(value);
  } else if constexpr (std::is_same_v<M, float>) {
    return floatFromValue(value);
  } else if constexpr (std::is_same_v<M, int32_t>) {
    return int32FromValue(value);
  } else if constexpr (std::is_same_v<M, int64_t>) {
    return int64FromValue(value);
  } else {
    static_assert(std::is_same_v<M, std::string>, "no scalar kind for this member");
    return stringFromValue(value);
  }
}

template <typename M>
Value scalarToValue(const M& member) {
  if constexpr (std::is_same_v<M, bool>) {
    return Value(member);
  } else if constexpr (std::is_floating_point_v<M>) {
    return Value(static_cast<double>(member));
  } else if constexpr (std::is_integral_v<M>) {
    return Value(static_cast<long long>(member));
  } else {
    return Value(member);
  }
}

// Getter and setter of a scalar member (bool, double, float, int32, int64, string), plain or
// optional. C is the registered class whose address the object is.
template <typename C, typename M, typename B>
scripting::reflection::PropertyDef scalarProperty(const char* name, M B::*member, int32_t tag,
                                                  ClassId type) {
  auto getter = [member](const TypeSystemPtr&, void* object) -> Value {
    const M& field = static_cast<C*>(object)->*member;
    if constexpr (IsOptional<M>::value) {
      if (!field.hasValue()) return Value(nullptr);
      return scalarToValue(*field);
    } else {
      return scalarToValue(field);
    }
  };
  auto setter = [member](const TypeSystemPtr&, void* object, Value value) {
    M& field = static_cast<C*>(object)->*member;
    if constexpr (IsOptional<M>::value) {
      if (std::holds_alternative<std::nullptr_t>(value)) {
        field.reset();
        return;
      }
      auto converted = scalarFromValue<std::decay_t<decltype(*field)>>(value);
      field = std::move(converted);
    } else if constexpr (std::is_same_v<M, std::string>) {
      std::string converted = stringFromValue(value);
      field.swap(converted);
    } else {
      field = scalarFromValue<M>(value);
    }
  };
  return scripting::reflection::PropertyDef(name, getter, setter, tag, type);
}

// An enumeration member, plain or optional; the property's type is the enumeration's id for the
// plain form and `type` for the optional form.
template <typename C, typename M, typename B>
scripting::reflection::PropertyDef enumProperty(const char* name, M B::*member, int32_t tag,
                                                ClassId enumId, ClassId type) {
  auto getter = [member, enumId](const TypeSystemPtr& typeSystem, void* object) -> Value {
    const M& field = static_cast<C*>(object)->*member;
    if constexpr (IsOptional<M>::value) {
      if (!field.hasValue()) return Value(nullptr);
      return enumToValue(typeSystem, enumId, static_cast<long long>(*field));
    } else {
      return enumToValue(typeSystem, enumId, static_cast<long long>(field));
    }
  };
  auto setter = [member, enumId](const TypeSystemPtr& typeSystem, void* object, Value value) {
    M& field = static_cast<C*>(object)->*member;
    if constexpr (IsOptional<M>::value) {
      if (std::holds_alternative<std::nullptr_t>(value)) {
        field.reset();
        return;
      }
      using E = std::decay_t<decltype(*field)>;
      field = static_cast<E>(static_cast<int32_t>(enumFromValue(typeSystem, enumId, value)));
    } else {
      field = static_cast<M>(static_cast<int32_t>(enumFromValue(typeSystem, enumId, value)));
    }
  };
  return scripting::reflection::PropertyDef(name, getter, setter, tag, type);
}

// A value record (dimension, transform, visibility, script, descriptors, vectors, processors,
// the scene and the collections): the getter gives a non-owning view of the member itself (a
// write through it bypasses the owner's change notification), the setter copies the record in.
template <typename C, typename M, typename B>
scripting::reflection::PropertyDef recordProperty(const char* name, M B::*member, int32_t tag,
                                                  ClassId type) {
  auto getter = [member, type](const TypeSystemPtr& typeSystem, void* object) -> Value {
    return memberView(typeSystem, type, static_cast<C*>(object)->*member);
  };
  auto setter = [member, type](const TypeSystemPtr& typeSystem, void* object, Value value) {
    auto* source =
        static_cast<M*>(scripting::reflection::detail::toNativeObject(typeSystem, value, type));
    M& field = static_cast<C*>(object)->*member;
    if (source != &field) field = *source;
  };
  return scripting::reflection::PropertyDef(name, getter, setter, tag, type);
}

// The optional dimension: null when empty, else a new owned copy; null empties it.
template <typename C, typename B>
scripting::reflection::PropertyDef optionalDimenProperty(const char* name,
                                                         wemble::Optional<Dimen> B::*member,
                                                         int32_t tag);

// The "children" of a collection class: the collection itself seen as its list class.
template <typename C>
scripting::reflection::PropertyDef selfListProperty(const char* name, int32_t tag,
                                                    ClassId listType) {
  auto getter = [listType](const TypeSystemPtr& typeSystem, void* object) -> Value {
    return memberView(typeSystem, listType, *static_cast<C*>(object));
  };
  auto setter = [listType](const TypeSystemPtr& typeSystem, void* object, Value value) {
    auto* source =
        static_cast<C*>(scripting::reflection::detail::toNativeObject(typeSystem, value, listType));
    C& field = *static_cast<C*>(object);
    if (source != &field) field = *source;
  };
  return scripting::reflection::PropertyDef(name, getter, setter, tag, listType);
}

FXENGINE_EXPORT Value dimenCopy(const TypeSystemPtr& typeSystem, const Dimen& dimen);

template <typename C, typename B>
scripting::reflection::PropertyDef optionalDimenProperty(const char* name,
                                                         wemble::Optional<Dimen> B::*member,
                                                         int32_t tag) {
  auto getter = [member](const TypeSystemPtr& typeSystem, void* object) -> Value {
    const auto& field = static_cast<C*>(object)->*member;
    if (!field.hasValue()) return Value(nullptr);
    return dimenCopy(typeSystem, *field);
  };
  auto setter = [member](const TypeSystemPtr& typeSystem, void* object, Value value) {
    auto& field = static_cast<C*>(object)->*member;
    if (std::holds_alternative<std::nullptr_t>(value)) {
      field.reset();
      return;
    }
    const Dimen source =
        *static_cast<Dimen*>(scripting::reflection::detail::toNativeObject(typeSystem, value, 97));
    field = source;
  };
  return scripting::reflection::PropertyDef(name, getter, setter, tag, 65);
}

}  // namespace plimo::fx::model
