// The particle record the emitter simulates and the particle shape draws, and the emitter's
// settings: ranges of the random start values, rate, lifetime, prewarm, acceleration, and the
// eleven curves over a particle's life that the shape's interpolation modifier applies.
#pragma once

#include <cstdint>
#include <functional>

#include <glm/glm.hpp>

#include "effects-framework/common/Narrowing.h"

namespace plimo::scene {

struct Particle {
  // From ParticleIds: spawn order, wrapping after 2^32 spawns.
  int32_t id = 0;
  // World space.
  glm::vec3 position{0.0f};
  // Per second; z is 0 at spawn.
  glm::vec3 velocity{0.0f};
  // Red, green, blue, alpha.
  glm::vec4 color{0.0f};
  // Written by the particle shape's projected-depth sort, into its own copies.
  float depthKey = 0.0f;
  float size = 0.0f;
  float damping = 0.0f;
  float angularDamping = 0.0f;
  float rotation = 0.0f;
  float angularVelocity = 0.0f;
  // Milliseconds since the emitter's start.
  double birthMs = 0.0;
  double deathMs = 0.0;
};

// A curve over t in [0, 1]; an empty one changes nothing.
using ParticleCurve = std::function<double(double)>;

struct ParticleCurves {
  ParticleCurve positionX;
  ParticleCurve positionY;
  ParticleCurve positionZ;
  ParticleCurve velocityX;
  ParticleCurve velocityY;
  ParticleCurve velocityZ;
  ParticleCurve colorR;
  ParticleCurve colorG;
  ParticleCurve colorB;
  ParticleCurve colorA;
  ParticleCurve size;
};

struct ParticleEmitterConfig {
  // Simulated time the first advance runs before it returns; 0 for none.
  int64_t prewarmMs = 0;
  // Particles per second.
  float rate = 0.0f;
  // Above 0: every emission draws its rate from rate * (1 -+ variation).
  float rateVariation = 0.0f;
  // A maximum of -1: particles never expire by age.
  int64_t minLifetimeMs = 1000;
  int64_t maxLifetimeMs = 1000;
  glm::vec3 minPosition{0.0f};
  glm::vec3 maxPosition{0.0f};
  float minSize = 1.0f;
  float maxSize = 1.0f;
  // Hue (0 to 1), saturation, value, alpha.
  glm::vec4 minColor{0.0f};
  glm::vec4 maxColor{0.0f};
  glm::vec3 acceleration{0.0f};
  float minSpeed = 0.0f;
  float maxSpeed = 0.0f;
  // Radians from +y towards +x in the x-y plane.
  float minAngle = 0.0f;
  float maxAngle = 0.0f;
  float minDamping = 0.0f;
  float maxDamping = 0.0f;
  float minRotation = 0.0f;
  float maxRotation = 0.0f;
  float minAngularVelocity = 0.0f;
  float maxAngularVelocity = 0.0f;
  float minAngularDamping = 0.0f;
  float maxAngularDamping = 0.0f;
  // Kept for the shape; the emitter never calls them.
  ParticleCurves curves;
};

// The ids an emitter gives in spawn order: 0 up to 2^31 - 1, then on through the negative ids
// and round again. The count is unsigned and the id its low 32 bits, so every step is defined
// (an emitter at 10^6 spawns a second passes 2^31 in 36 minutes).
class ParticleIds {
 public:
  explicit ParticleIds(uint32_t spawned = 0) : spawned_(spawned) {}
  int32_t next() { return lowBitsToInt32(spawned_++); }

 private:
  uint32_t spawned_;
};

}  // namespace plimo::scene
