#include "effects-framework/fx/model/PropertyAccessors.h"

#include <cmath>
#include <limits>

#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"

namespace plimo::fx::model {

using scripting::reflection::ReflectionError;

std::string classIdText(ClassId id) { return "ClassId[" + std::to_string(id) + "]"; }

namespace {

[[noreturn]] void mismatch(const char* kind) {
  throw ReflectionError(std::string("Type mismatch. Expected: ") + kind);
}

// Toward zero; NaN and values outside the target's range are refused rather than left to
// undefined conversion.
template <typename I>
I integerFromDouble(double value, const char* kind) {
  const double truncated = std::trunc(value);
  if (!std::isfinite(truncated) || truncated < static_cast<double>(std::numeric_limits<I>::min()) ||
      truncated >= -static_cast<double>(std::numeric_limits<I>::min())) {
    mismatch(kind);
  }
  return static_cast<I>(truncated);
}

}  // namespace

bool boolFromValue(const Value& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) return false;
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const double* d = std::get_if<double>(&value)) return *d != 0;
  if (const long long* i = std::get_if<long long>(&value)) return *i != 0;
  mismatch("bool");
}

double doubleFromValue(const Value& value) {
  if (const double* d = std::get_if<double>(&value)) return *d;
  if (const long long* i = std::get_if<long long>(&value)) return static_cast<double>(*i);
  mismatch("double");
}

float floatFromValue(const Value& value) {
  if (const double* d = std::get_if<double>(&value)) return static_cast<float>(*d);
  if (const long long* i = std::get_if<long long>(&value)) return static_cast<float>(*i);
  mismatch("float");
}

int32_t int32FromValue(const Value& value) {
  if (const long long* i = std::get_if<long long>(&value)) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(*i)));
  }
  if (const double* d = std::get_if<double>(&value)) return integerFromDouble<int32_t>(*d, "int");
  mismatch("int");
}

int64_t int64FromValue(const Value& value) {
  if (const long long* i = std::get_if<long long>(&value)) return *i;
  if (const double* d = std::get_if<double>(&value)) {
    return integerFromDouble<int64_t>(*d, "int64_t");
  }
  mismatch("int64_t");
}

std::string stringFromValue(const Value& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  mismatch("string");
}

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
