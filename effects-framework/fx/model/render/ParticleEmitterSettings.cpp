/*
 * Translates a particle system's document settings into the scene emitter's configuration by plain
 * copying, one field to one field. Nothing is scaled, clamped or checked, so a minimum above its
 * maximum passes through as it is. The two local helpers only repack the document's vectors as glm
 * ones.
 */
#include "effects-framework/fx/model/render/ParticleEmitterSettings.h"

namespace plimo::fx::model::render {

namespace {

glm::vec3 vec(const Vector3& v) { return {v.x, v.y, v.z}; }
glm::vec4 vec(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

}  // namespace

scene::ParticleEmitterConfig toParticleEmitterConfig(const SceneParticleEmitterConfig& config) {
  scene::ParticleEmitterConfig out;
  out.prewarmMs = config.warmupDurationInMillis;
  out.rate = config.birthratePerSec;
  out.rateVariation = config.birthrateDelta;
  out.minLifetimeMs = config.minLifetimeInMillis;
  out.maxLifetimeMs = config.maxLifetimeInMillis;
  out.minPosition = vec(config.minPosition);
  out.maxPosition = vec(config.maxPosition);
  out.minSize = config.minScale;
  out.maxSize = config.maxScale;
  // The colour bounds stay in HSVA: hue, saturation, value and alpha land in x, y, z and w without
  // conversion to RGB.
  out.minColor = vec(config.minColorHSVA);
  out.maxColor = vec(config.maxColorHSVA);
  out.acceleration = vec(config.gravity);
  out.minSpeed = config.minInitialVelocity;
  out.maxSpeed = config.maxInitialVelocity;
  out.minAngle = config.minInitialVelocityAngle;
  out.maxAngle = config.maxInitialVelocityAngle;
  out.minDamping = config.minLinearDamping;
  out.maxDamping = config.maxLinearDamping;
  out.minRotation = config.minInitialRotation;
  out.maxRotation = config.maxInitialRotation;
  out.minAngularVelocity = config.minRotationalVelocity;
  out.maxAngularVelocity = config.maxRotationalVelocity;
  out.minAngularDamping = config.minRotationalDamping;
  out.maxAngularDamping = config.maxRotationalDamping;
  const ParticleEmitterInterpolations& in = config.interpolations;
  // The list is positional, so its order must match that of the curves: position takes 0 to 2,
  // velocity 3 to 5, colour 6 to 9 and size 10.
  out.curves = {in.positionX, in.positionY, in.positionZ, in.velocityX, in.velocityY, in.velocityZ,
                in.colorR,    in.colorG,    in.colorB,    in.colorA,    in.size};
  return out;
}

}  // namespace plimo::fx::model::render
