/*
 * Makes the two particle objects in their default state and turns the result of a creator into a
 * shared handle. Both creators pass a fresh unique_ptr to ownedObject, so the object has an owner
 * even while its class id is being looked up.
 */
#include "effects-framework/fx/model/ModelCreators.h"

#include "effects-framework/fx/model/ClassIds.h"

namespace plimo::fx::model {

scripting::reflection::ReflectedObj createParticleEmitterConfig(
    const scripting::reflection::TypeSystemPtr& typeSystem) {
  auto config = std::make_unique<SceneParticleEmitterConfig>();
  return ownedObject(typeSystem, ids::kSceneParticleEmitterConfig, std::move(config));
}

scripting::reflection::ReflectedObj createParticleSystem(
    const scripting::reflection::TypeSystemPtr& typeSystem) {
  auto system = std::make_unique<ParticleSystem>();
  return ownedObject(typeSystem, ids::kParticleSystem, std::move(system));
}

std::shared_ptr<scripting::reflection::IDynamic> makeSharedObject(
    const scripting::reflection::TypeSystemPtr& typeSystem,
    scripting::reflection::DefaultFactory creator) {
  return scripting::reflection::shareReflectedObj(creator(typeSystem));
}

}  // namespace plimo::fx::model
