// A particle system's document settings as the scene's emitter takes them: the node factory
// converts the model's emitter configuration field by field whenever it sets it on the shape.
#pragma once

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/scene/particles/Particle.h"

namespace plimo::fx::model::render {

// warmup -> prewarm, birth rate -> rate, birth-rate delta -> rate variation, scale -> size,
// gravity -> acceleration, initial velocity -> speed, interpolations -> the eleven curves.
FXENGINE_EXPORT scene::ParticleEmitterConfig toParticleEmitterConfig(
    const SceneParticleEmitterConfig& config);

}  // namespace plimo::fx::model::render
