/*
 * Hooks a list of modifiers up to one emitter through three callbacks, each of which takes the
 * mutex and then walks the list. The constructor installs them, addModifier extends the list under
 * the same mutex, and the destructor drops the callbacks before any member goes.
 */
#include "effects-framework/scene/particles/ParticleEmitterHub.h"

namespace plimo::scene {

ParticleEmitterHub::ParticleEmitterHub(const ParticleEmitterConfig& config,
                                       std::shared_ptr<const platform::TimeProvider> clock)
    : emitter_(config, std::move(clock)) {
  // The lambdas capture a bare `this`, so none may run once the hub is gone; the hub holds them in
  // shared pointers that it can release itself.
  updateForwarder_ = std::make_shared<ParticleEmitter::UpdateCallback>(
      [this](std::vector<Particle>& particles, float dt, float timeMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& modifier : modifiers_) modifier->onUpdate(particles, dt, timeMs);
      });
  spawnForwarder_ = std::make_shared<ParticleEmitter::ParticleCallback>([this](Particle& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& modifier : modifiers_) modifier->onSpawn(p);
  });
  deathForwarder_ = std::make_shared<ParticleEmitter::ParticleCallback>([this](Particle& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& modifier : modifiers_) modifier->onDeath(p);
  });
  emitter_.setCallbacks(updateForwarder_, spawnForwarder_, deathForwarder_);
}

ParticleEmitterHub::~ParticleEmitterHub() {
  deathForwarder_.reset();
  spawnForwarder_.reset();
  updateForwarder_.reset();
}

void ParticleEmitterHub::addModifier(std::shared_ptr<IParticleModifier> modifier) {
  if (!modifier) return;
  std::lock_guard<std::mutex> lock(mutex_);
  modifiers_.push_back(std::move(modifier));
}

}  // namespace plimo::scene
