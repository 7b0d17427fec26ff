/*
 * Gives scripts an integer vector class whose instances own their record. The class is built under
 * one id with a default-instance function and one property per coordinate, and values coming from
 * C++ are wrapped under the same id, so both kinds of object share those properties.
 */
#include "effects-framework/fx/scripting/modules/GlmVec2.h"

#include <memory>

#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"

namespace plimo::fx::scripting::modules {
namespace {

using reflection::TypeSystemPtr;
using reflection::Value;

reflection::ReflectedObj defaultVec2(const TypeSystemPtr& typeSystem) {
  auto owned = std::make_unique<GlmVec2>();
  reflection::ReflectedObj object(typeSystem, ids::kGlmVec2, owned.get(), nullptr,
                                  deleteRecord<GlmVec2>, copyRecord<GlmVec2>);
  // Given up only once the object holds the record and its deleter: an exception before that still
  // frees it, and without this line it would be deleted twice.
  owned.release();
  return object;
}

// The member pointer is captured by value, so one pair of lambdas serves both coordinates.
void addCoordinate(reflection::ClassBuilder& c, const char* name, int32_t GlmVec2::*member) {
  reflection::PropertyDef(
      name,
      [member](const TypeSystemPtr&, void* o) {
        return Value(static_cast<long long>(static_cast<GlmVec2*>(o)->*member));
      },
      [member](const TypeSystemPtr&, void* o, Value value) {
        static_cast<GlmVec2*>(o)->*member = reflection::toInt(value);
      })
      .addTo(c);
}

}  // namespace

void registerGlmVec2(reflection::TypeSystemBuilder& builder) {
  if (builder.classes.count(ids::kGlmVec2) != 0) return;
  reflection::ClassBuilder c(builder, "GlmVec2", ids::kGlmVec2, 0, &defaultVec2);
  addCoordinate(c, "x", &GlmVec2::x);
  addCoordinate(c, "y", &GlmVec2::y);
}

Value wrapGlmVec2(const TypeSystemPtr& typeSystem, GlmVec2 value) {
  return wrapRecord(typeSystem, ids::kGlmVec2, value);
}

}  // namespace plimo::fx::scripting::modules
