/*
 * Puts native fields behind script properties. A getter wraps the field's current value; a setter
 * hands the written value to a bind function, which converts it to a signal and binds a writer for
 * that field through one of the environment's tables. Values the signal delivers later reach the
 * field through that writer without passing the setter again. The lambdas refer to the environment
 * and to fields inside model objects, so both must outlive the bindings. Material and enumeration
 * values bypass signals and are resolved at once.
 */
#include "effects-framework/fx/scripting/modules/scene/SceneBindings.h"

#include <utility>

#include "effects-framework/common/Narrowing.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"

namespace plimo::fx::scripting::api::reactive_scene_module {

void bindDouble(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value, double& field,
                Report report, const char* sinkName) {
  const reflection::SignalCell signal = reflection::toScalarSignal(ts, value);
  reactive::bindScalarMember(
      *env.context, env.doubles, &field, signal,
      [&field, report = std::move(report)](double delivered) {
        // Exact comparison: a field at 2.0 that is delivered 2.0, 3.0, 3.0 stores and reports
        // once. A NaN never equals itself, so it passes this test each time.
        if (field == delivered) return;
        // The store precedes the report, so a listener that reads the field back sees the new
        // value.
        field = delivered;
        report();
      },
      sinkName);
}

void bindBool(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value, bool& field,
              Report report, const char* sinkName) {
  const reflection::SignalCell signal = reflection::toBoolSignal(ts, value);
  reactive::bindBoolMember(
      *env.context, env.bools, &field, signal,
      [&field, report = std::move(report)](bool delivered) {
        if (field == delivered) return;
        field = delivered;
        report();
      },
      sinkName);
}

void bindString(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value,
                std::string& field, Report report, const char* sinkName) {
  const reflection::SignalCell signal = reflection::toStringSignal(ts, value);
  reactive::bindStringMember(
      *env.context, env.strings, &field, signal,
      [&field, report = std::move(report)](const std::string& delivered) {
        if (field == delivered) return;
        field = delivered;
        report();
      },
      sinkName);
}

void bindParticleFloat(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value,
                       float& field, const char* sinkName) {
  const reflection::SignalCell signal = reflection::toScalarSignal(ts, value);
  // The signal carries doubles and narrowing happens on each delivery. A change test here would
  // have to narrow first: 0.1 held as a float no longer equals the double 0.1.
  reactive::bindScalarMember(
      *env.context, env.particleFloats, &field, signal,
      [&field](double delivered) { field = narrowToFloat(delivered); }, sinkName);
}

void addDoubleProperty(SceneEnvironment& env, ClassBuilder& c, const char* name, DoubleField field,
                       ReportOf report, const char* sinkName) {
  auto getter = [field](const TypeSystemPtr& ts, void* o) {
    return reflection::wrapDoubleValue(ts, field(o));
  };
  // Field and report are resolved from the payload at each write, so one definition serves every
  // instance. The sink name is kept as a bare pointer and needs static storage.
  auto setter = [&env, field, report, sinkName](const TypeSystemPtr& ts, void* o, Value value) {
    bindDouble(env, ts, value, field(o), report(o), sinkName);
  };
  reflection::PropertyDef(name, getter, setter, std::nullopt, modules::ids::kDoubleValue).addTo(c);
}

void addBoolProperty(SceneEnvironment& env, ClassBuilder& c, const char* name, BoolField field,
                     ReportOf report, const char* sinkName) {
  auto getter = [field](const TypeSystemPtr& ts, void* o) {
    return reflection::wrapBoolValue(ts, field(o));
  };
  auto setter = [&env, field, report, sinkName](const TypeSystemPtr& ts, void* o, Value value) {
    bindBool(env, ts, value, field(o), report(o), sinkName);
  };
  reflection::PropertyDef(name, getter, setter, std::nullopt, modules::ids::kBoolValue).addTo(c);
}

void addMaterialProperty(ClassBuilder& c, std::function<std::string&(void*)> field,
                         ReportOf report) {
  reflection::addWriteOnlyProperty(
      c, "material", [field, report](const TypeSystemPtr& ts, void* o, Value value) {
        // The cast relies on the class id given to the conversion. Only the identifier is copied,
        // so the field keeps no tie to the material object.
        const auto& material = *static_cast<const model::MaterialBase*>(
            reflection::detail::toNativeObject(ts, value, model::ids::kMaterialBase));
        std::string& stored = field(o);
        if (stored == material.identifier) return;
        stored = material.identifier;
        // The first call builds the report for this object, the second runs it.
        report(o)();
      });
}

long long enumValueOf(const TypeSystemPtr& ts, reflection::ClassId enumId, const Value& value) {
  return model::enumFromValue(ts, enumId, value);
}

// The overloads let addLookup pick the wrapper from the static return type of its finder.
Value wrapFound(const TypeSystemPtr& ts, const model::SceneObjectBase& object) {
  return reflection::shareReflectedObj(model::wrapModelObject(ts, object));
}

Value wrapFound(const TypeSystemPtr& ts, const model::PlanarObject& object) {
  return reflection::shareReflectedObj(model::wrapModelObject(ts, object));
}

}  // namespace plimo::fx::scripting::api::reactive_scene_module
