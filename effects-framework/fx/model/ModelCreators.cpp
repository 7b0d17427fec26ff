#include "effects-framework/fx/model/ModelCreators.h"

#include "effects-framework/animsamplers/SamplerFactory.h"
#include "effects-framework/fx/model/ClassIds.h"

namespace plimo::fx::model {

namespace {

void setConstantInterpolations(ParticleEmitterInterpolations& interpolations) {
  const animsamplers::Sampler zero = animsamplers::SamplerFactory().constant(0);
  for (InterpolationFunction* curve :
       {&interpolations.positionX, &interpolations.positionY, &interpolations.positionZ,
        &interpolations.velocityX, &interpolations.velocityY, &interpolations.velocityZ,
        &interpolations.colorR, &interpolations.colorG, &interpolations.colorB,
        &interpolations.colorA, &interpolations.size}) {
    *curve = zero;
  }
}

}  // namespace

scripting::reflection::ReflectedObj createParticleEmitterConfig(
    const scripting::reflection::TypeSystemPtr& typeSystem) {
  auto config = std::make_unique<SceneParticleEmitterConfig>();
  setConstantInterpolations(config->interpolations);
  return ownedObject(typeSystem, ids::kSceneParticleEmitterConfig, std::move(config));
}

scripting::reflection::ReflectedObj createParticleSystem(
    const scripting::reflection::TypeSystemPtr& typeSystem) {
  auto system = std::make_unique<ParticleSystem>();
  setConstantInterpolations(system->config.interpolations);
  return ownedObject(typeSystem, ids::kParticleSystem, std::move(system));
}

std::shared_ptr<scripting::reflection::IDynamic> makeSharedObject(
    const scripting::reflection::TypeSystemPtr& typeSystem,
    scripting::reflection::DefaultFactory creator) {
  return scripting::reflection::shareReflectedObj(creator(typeSystem));
}

}  // namespace plimo::fx::model
