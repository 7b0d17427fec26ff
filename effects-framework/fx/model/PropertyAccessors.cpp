#include "effects-framework/fx/model/PropertyAccessors.h"

#include <memory>
#include <string>

#include "effects-framework/fx/model/ModelCreators.h"

namespace plimo::fx::model {

using scripting::reflection::ReflectionError;

std::string classIdText(ClassId id) { return "ClassId[" + std::to_string(id) + "]"; }

namespace {

const scripting::reflection::EnumDef& enumDefOrThrow(const TypeSystemPtr& typeSystem,
                                                     ClassId enumId) {
  const scripting::reflection::EnumDef* def =
      scripting::reflection::findEnumDef(typeSystem, enumId);
  if (def == nullptr) throw ReflectionError("Enum not defined. Please use EnumBuilder.");
  return *def;
}

}  // namespace

Value enumToValue(const TypeSystemPtr& typeSystem, ClassId enumId, long long value) {
  return Value(enumDefOrThrow(typeSystem, enumId).toSerialized(value));
}

long long enumFromValue(const TypeSystemPtr& typeSystem, ClassId enumId, const Value& value) {
  const scripting::reflection::EnumDef& def = enumDefOrThrow(typeSystem, enumId);
  return def.fromSerialized(stringFromValue(value));
}

Value dimenCopy(const TypeSystemPtr& typeSystem, const Dimen& dimen) {
  return Value(scripting::reflection::shareReflectedObj(
      ownedObject(typeSystem, ids::kDimen, std::make_unique<Dimen>(dimen))));
}

}  // namespace plimo::fx::model
