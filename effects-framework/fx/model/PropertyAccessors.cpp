#include "effects-framework/fx/model/PropertyAccessors.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "effects-framework/fx/model/ModelCreators.h"

namespace plimo::fx::model {

using scripting::reflection::ReflectionError;

std::string classIdText(ClassId id) { return "ClassId[" + std::to_string(id) + "]"; }

namespace {

std::mutex& instancesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, int>& instances() {
  static std::map<std::string, int> counts;
  return counts;
}

const scripting::reflection::EnumDef& enumDefOrThrow(const TypeSystemPtr& typeSystem,
                                                     ClassId enumId) {
  const scripting::reflection::EnumDef* def =
      scripting::reflection::findEnumDef(typeSystem, enumId);
  if (def == nullptr) throw ReflectionError("Enum not defined. Please use EnumBuilder.");
  return *def;
}

}  // namespace

namespace detail {

void noteTemplateInstance(const char* kind) {
  std::lock_guard<std::mutex> lock(instancesMutex());
  ++instances()[kind];
}

}  // namespace detail

std::map<std::string, int> propertyTemplateInstances() {
  std::lock_guard<std::mutex> lock(instancesMutex());
  return instances();
}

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
