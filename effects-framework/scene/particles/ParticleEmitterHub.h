// The owner of one particle emitter and its ordered modifiers: it forwards every spawn, death
// and update event of the emitter to each modifier in registration order, under one mutex.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/particles/ParticleEmitter.h"
#include "effects-framework/scene/particles/ParticleModifiers.h"

namespace plimo::scene {

class FXENGINE_EXPORT ParticleEmitterHub {
 public:
  ParticleEmitterHub(const ParticleEmitterConfig& config,
                     std::shared_ptr<const platform::TimeProvider> clock);
  ~ParticleEmitterHub();
  ParticleEmitterHub(const ParticleEmitterHub&) = delete;
  ParticleEmitterHub& operator=(const ParticleEmitterHub&) = delete;

  // Requires: not called from inside an event (the mutex is not recursive).
  void addModifier(std::shared_ptr<IParticleModifier> modifier);

  void setConfig(const ParticleEmitterConfig& config) { emitter_.setConfig(config); }
  std::vector<Particle>& advance() { return emitter_.advance(); }
  const std::vector<Particle>& particles() const { return emitter_.particles(); }
  int64_t startTimeNs() const { return emitter_.startTimeNs(); }
  // In registration order, the order of every event. Requires: no modifier is being added.
  const std::vector<std::shared_ptr<IParticleModifier>>& modifiers() const { return modifiers_; }

 private:
  std::mutex mutex_;
  ParticleEmitter emitter_;
  std::vector<std::shared_ptr<IParticleModifier>> modifiers_;
  // Destroyed first, so the emitter's weak references expire before anything else goes.
  std::shared_ptr<ParticleEmitter::UpdateCallback> updateForwarder_;
  std::shared_ptr<ParticleEmitter::ParticleCallback> spawnForwarder_;
  std::shared_ptr<ParticleEmitter::ParticleCallback> deathForwarder_;
};

}  // namespace plimo::scene
