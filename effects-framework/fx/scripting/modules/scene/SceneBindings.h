// Internal to the Scene module: what its property accessors share. The environment names the
// module's reactive context, document events, binding tables, signal cache and viewport; the
// binding helpers turn a written value into a signal and bind it, through the member's table,
// to a writer that stores and reports only a changed value; the register functions add the
// classes of one family each, in the module's table order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/IViewport.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/modules/MemberBindings.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"
#include "effects-framework/fx/scripting/modules/reactive/ScriptSignals.h"

namespace plimo::fx::scripting::api::reactive_scene_module {

using reflection::ClassBuilder;
using reflection::TypeSystemPtr;
using reflection::Value;

// Owned by the module; the accessors hold it by pointer, since the module outlives its types.
struct SceneEnvironment {
  std::shared_ptr<reactive::ReactiveContext> context;
  model::IDocumentEvents* events = nullptr;
  reactive::BindingTable doubles = reactive::makeBindingTable();
  reactive::BindingTable particleFloats = reactive::makeBindingTable();
  reactive::BindingTable strings = reactive::makeBindingTable();
  reactive::BindingTable bools = reactive::makeBindingTable();
  // Scene object to its boundingBoxVisible source.
  std::unordered_map<const void*, unique_ref<reactive::details::ISignalImpl>> signalCache;
  std::weak_ptr<IViewport> viewport;
  bool globalTransform = false;
  // Set by initialize, for the objects that methods hand out.
  TypeSystemPtr typeSystem;
};

// The model object a script object stands for: the payload's own class begins with its family
// base, so one address serves both.
inline model::SceneObjectBase& sceneObjectOf(void* payload) {
  return *static_cast<model::SceneObjectBase*>(payload);
}
inline model::PlanarObject& planarOf(void* payload) {
  return *static_cast<model::PlanarObject*>(payload);
}

// Who hears of a change: the document events for scene objects, the object's own change signal
// for planar objects, nobody for particles.
using Report = std::function<void()>;
inline Report sceneReport(const SceneEnvironment& env, const model::SceneObjectBase& object,
                          int32_t key) {
  model::IDocumentEvents* events = env.events;
  return [events, &object, key] { events->onSceneObjectChanged(object, key); };
}
inline Report planarReport(const model::PlanarObject& object, int32_t key) {
  return [&object, key] { object.attachments.propertyChanged.emit(key); };
}

// The scalar, boolean and string write forms: the value becomes a signal (conversion errors
// leave before anything changes) bound to the field through its table; each delivered value
// that differs from the field is stored and reported.
void bindDouble(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value, double& field,
                Report report, const char* sinkName);
void bindBool(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value, bool& field,
              Report report, const char* sinkName);
void bindString(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value,
                std::string& field, Report report, const char* sinkName);
// Particle floats: every delivered value is stored, narrowed, without a report.
void bindParticleFloat(SceneEnvironment& env, const TypeSystemPtr& ts, const Value& value,
                       float& field, const char* sinkName);

// A double snapshot over a double field, bound with bindDouble; reports through `report`.
using DoubleField = std::function<double&(void* payload)>;
using ReportOf = std::function<Report(void* payload)>;
void addDoubleProperty(SceneEnvironment& env, ClassBuilder& c, const char* name, DoubleField field,
                       ReportOf report, const char* sinkName);
using BoolField = std::function<bool&(void* payload)>;
void addBoolProperty(SceneEnvironment& env, ClassBuilder& c, const char* name, BoolField field,
                     ReportOf report, const char* sinkName);

// Write-only `material`: the material's identifier goes into the field.
void addMaterialProperty(ClassBuilder& c, std::function<std::string&(void*)> field,
                         ReportOf report);

// Enumeration names to numbers, in the given enumeration: "Enum not defined. Please use
// EnumBuilder." without it, "Type mismatch. Expected: string", "Value not defined for this
// enum. Please check your EnumBuilder.".
long long enumValueOf(const TypeSystemPtr& ts, reflection::ClassId enumId, const Value& value);

// A new owning reflected object of the class around the handle record. Records are pointers
// into the document and a shared context, so moving one out copies it: the script object keeps
// a working handle.
template <typename Record>
Value wrapHandle(const TypeSystemPtr& ts, reflection::ClassId id, Record record) {
  auto cell = std::make_unique<Record>(std::move(record));
  reflection::ReflectedObj object(
      ts, id, cell.get(), nullptr, [](void* p) { delete static_cast<Record*>(p); },
      [](void* p) -> void* { return new Record(*static_cast<Record*>(p)); });
  cell.release();
  return reflection::shareReflectedObj(std::move(object));
}

// The model object as a reflected object of its own class, which the document owns.
Value wrapFound(const TypeSystemPtr& ts, const model::SceneObjectBase& object);
Value wrapFound(const TypeSystemPtr& ts, const model::PlanarObject& object);

// Handles and signals of composite members: a new handle object per read; a new
// "GlobalTransform" source per read; one visibility source per scene object, shared.
Value makeTransformHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                          model::SceneObjectBase& object);
Value makeCameraVisibilityHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                                 model::SceneObjectBase& object);
Value makeTransform2dHandle(const TypeSystemPtr& ts, SceneEnvironment& env,
                            model::PlanarObject& object);
Value makeBoundsHandle(const TypeSystemPtr& ts, SceneEnvironment& env, model::PlanarObject& object);
Value globalTransformSignal(const TypeSystemPtr& ts, SceneEnvironment& env,
                            const model::SceneObjectBase& object);
Value boundingBoxVisibleSignal(const TypeSystemPtr& ts, SceneEnvironment& env,
                               const model::SceneObjectBase& object);

// A method of one string argument that finds a model object, handed out under its own class.
// The adapter's receiver and count checks come first, then "Type mismatch. Expected: string".
template <typename Find>
void addLookup(ClassBuilder& c, const char* name, Find find) {
  reflection::method(name,
                     [find](const TypeSystemPtr& ts, void* receiver,
                            const std::vector<Value>& arguments) -> Value {
                       reflection::checkNativeCall(receiver, arguments, 1);
                       const std::string key = reflection::toStdString(arguments[0]);
                       return wrapFound(ts, find(receiver, key));
                     })(c);
}

// Families of classes, each registered in the module's table order.
void registerHandleClasses(reflection::TypeSystemBuilder& builder, SceneEnvironment& env);
// Planes, meshes, trackers, audio sources with their handles, the camera and screen planes.
void registerSceneContent(reflection::TypeSystemBuilder& builder, SceneEnvironment& env);
void registerPlanarClasses(reflection::TypeSystemBuilder& builder, SceneEnvironment& env);
void registerParticles(reflection::TypeSystemBuilder& builder, SceneEnvironment& env);
void registerEnumerations(reflection::TypeSystemBuilder& builder);

// The planar lookups shared by planes, screen planes and planar objects.
void addPlanarLookups(ClassBuilder& c,
                      std::function<const model::PlanarObjectContainer&(void*)> containerOf);

}  // namespace plimo::fx::scripting::api::reactive_scene_module
