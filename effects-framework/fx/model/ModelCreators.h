// Creators of model objects for the type system: each makes one object of its class in its
// default state (the state in which the document reader starts filling it) inside an owning
// reflected object, with the class's deleter and move-out function.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ReflectedModel.h"

namespace plimo::fx::model {

// Takes the object over; when the class is unknown the object is destroyed and
// ReflectionError "Class definition not found" leaves.
template <typename T>
scripting::reflection::ReflectedObj ownedObject(
    const scripting::reflection::TypeSystemPtr& typeSystem, scripting::reflection::ClassId id,
    std::unique_ptr<T> object) {
  scripting::reflection::ReflectedObj handle(typeSystem, id, object.get(), nullptr,
                                             &deleteObject<T>, &moveOut<T>);
  object.release();
  return handle;
}

template <typename T, scripting::reflection::ClassId Id>
scripting::reflection::ReflectedObj createObject(
    const scripting::reflection::TypeSystemPtr& typeSystem) {
  return ownedObject(typeSystem, Id, std::make_unique<T>());
}

// Particle configurations start with every interpolation at the constant curve 0.
FXENGINE_EXPORT scripting::reflection::ReflectedObj createParticleEmitterConfig(
    const scripting::reflection::TypeSystemPtr& typeSystem);
FXENGINE_EXPORT scripting::reflection::ReflectedObj createParticleSystem(
    const scripting::reflection::TypeSystemPtr& typeSystem);

// Calls the creator (which must exist) and moves its handle into a shared heap handle.
FXENGINE_EXPORT std::shared_ptr<scripting::reflection::IDynamic> makeSharedObject(
    const scripting::reflection::TypeSystemPtr& typeSystem,
    scripting::reflection::DefaultFactory creator);

}  // namespace plimo::fx::model
