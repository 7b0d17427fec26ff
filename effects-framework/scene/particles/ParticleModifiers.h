// What changes particles in response to the emitter's events: the modifier interface, the
// transform modifier that places new particles in world space, and the interpolation modifier
// that moves eleven particle fields along curves over each particle's life.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/particles/Particle.h"

namespace plimo::scene {

// Each event does nothing unless a modifier overrides it. Events arrive under the hub's mutex:
// a modifier must not add modifiers from inside one.
class FXENGINE_EXPORT IParticleModifier {
 public:
  // After each step: the live particles, the step in seconds, the emitter time in milliseconds.
  virtual void onUpdate(std::vector<Particle>& particles, float dt, float timeMs);
  // A new particle, before it joins the live array.
  virtual void onSpawn(Particle& particle);
  // A particle about to be removed.
  virtual void onDeath(Particle& particle);
  virtual ~IParticleModifier();
};

class FXENGINE_EXPORT ParticleTransformModifier : public IParticleModifier {
 public:
  void setWorldMatrix(const glm::mat4& world) { world_ = world; }
  // Position through the whole matrix, velocity through its upper-left 3 x 3 block.
  void onSpawn(Particle& particle) override;

 private:
  glm::mat4 world_{1.0f};
};

class FXENGINE_EXPORT ParticleInterpolationModifier : public IParticleModifier {
 public:
  void setInterpolations(const ParticleCurves& curves) { curves_ = curves; }
  // Adds each curve's change over the last step, so over a whole life a field moves by
  // curve(1) - curve(0) on top of its simulated value. Empty curves are skipped.
  void onUpdate(std::vector<Particle>& particles, float dt, float timeMs) override;

 private:
  ParticleCurves curves_;
};

}  // namespace plimo::scene
