/*
 * Changes particles at two moments: a matrix is applied once at spawn, and curve differences are
 * added after each step. The interface's empty event bodies let a modifier override just the
 * events it needs.
 */
#include "effects-framework/scene/particles/ParticleModifiers.h"

namespace plimo::scene {

void IParticleModifier::onUpdate(std::vector<Particle>&, float, float) {}
void IParticleModifier::onSpawn(Particle&) {}
void IParticleModifier::onDeath(Particle&) {}
IParticleModifier::~IParticleModifier() = default;

void ParticleTransformModifier::onSpawn(Particle& particle) {
  particle.position = glm::vec3(world_ * glm::vec4(particle.position, 1.0f));
  // The 3 x 3 block leaves out the translation, which must move a position but not a velocity.
  particle.velocity = glm::mat3(world_) * particle.velocity;
}

namespace {

void applyCurve(const ParticleCurve& curve, float t, float tPrev, float& field) {
  if (!curve) return;
  field = static_cast<float>(static_cast<double>(field) + curve(t) - curve(tPrev));
}

}  // namespace

void ParticleInterpolationModifier::onUpdate(std::vector<Particle>& particles, float dt,
                                             float timeMs) {
  const double dtMs = static_cast<double>(dt) * 1000.0;
  const double time = timeMs;
  for (Particle& p : particles) {
    // Equal birth and death times are refused here, which keeps the divisions by `life` below from
    // dividing by zero.
    if (!(p.birthMs <= time && time <= p.deathMs && p.birthMs < p.deathMs)) continue;
    const double life = p.deathMs - p.birthMs;
    const float t = static_cast<float>((time - p.birthMs) / life);
    float tPrev = static_cast<float>((time - p.birthMs - dtMs) / life);
    // A particle younger than the step starts from curve(0): at age 10 ms of a 1000 ms life, a 50
    // ms step gives -0.04, raised to 0.
    if (tPrev < 0.0f) tPrev = 0.0f;
    applyCurve(curves_.positionX, t, tPrev, p.position.x);
    applyCurve(curves_.positionY, t, tPrev, p.position.y);
    applyCurve(curves_.positionZ, t, tPrev, p.position.z);
    applyCurve(curves_.velocityX, t, tPrev, p.velocity.x);
    applyCurve(curves_.velocityY, t, tPrev, p.velocity.y);
    applyCurve(curves_.velocityZ, t, tPrev, p.velocity.z);
    applyCurve(curves_.size, t, tPrev, p.size);
    applyCurve(curves_.colorR, t, tPrev, p.color.r);
    applyCurve(curves_.colorG, t, tPrev, p.color.g);
    applyCurve(curves_.colorB, t, tPrev, p.color.b);
    applyCurve(curves_.colorA, t, tPrev, p.color.a);
  }
}

}  // namespace plimo::scene
