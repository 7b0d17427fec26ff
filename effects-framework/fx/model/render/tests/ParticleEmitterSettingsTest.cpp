// The document's emitter settings converted for the scene's emitter: every field lands where
// the emitter reads it, and the curves of a default-made configuration are constant 0.
#include <gtest/gtest.h>

#include "effects-framework/fx/model/render/ParticleEmitterSettings.h"

namespace plimo::fx::model::render {
namespace {

TEST(ParticleEmitterSettingsTest, DefaultCurvesAreConstantZero) {
  const ParticleEmitterInterpolations curves;
  // Pointers let one loop visit the curves without copying them.
  for (const InterpolationFunction* curve :
       {&curves.positionX, &curves.positionY, &curves.positionZ, &curves.velocityX,
        &curves.velocityY, &curves.velocityZ, &curves.colorR, &curves.colorG, &curves.colorB,
        &curves.colorA, &curves.size}) {
    // Asserted before the call, because an empty function must not be invoked; the next line then
    // samples the curve away from its end points.
    ASSERT_TRUE(*curve);
    EXPECT_EQ((*curve)(0.25), 0.0);
  }
}

// The fields get values chosen to differ from their neighbours, so a swapped minimum and maximum
// or a crossed pair shows up as a mismatch. The expectations also document the renamed fields,
// such as gravity becoming acceleration and scale becoming size.
TEST(ParticleEmitterSettingsTest, FieldsMapOneToOne) {
  SceneParticleEmitterConfig config;
  config.warmupDurationInMillis = 700;
  config.birthratePerSec = 12.5f;
  config.birthrateDelta = 0.25f;
  config.minLifetimeInMillis = 300;
  // A negative lifetime has to pass through unchanged; the conversion neither clamps nor replaces
  // it.
  config.maxLifetimeInMillis = -1;
  config.minPosition = {1, 2, 3};
  config.maxPosition = {4, 5, 6};
  config.minScale = 0.5f;
  config.maxScale = 2.0f;
  config.minColorHSVA = {0.1f, 0.2f, 0.3f, 0.4f};
  config.maxColorHSVA = {0.5f, 0.6f, 0.7f, 0.8f};
  config.gravity = {0, -9.8f, 0};
  config.minInitialVelocity = 1;
  config.maxInitialVelocity = 2;
  config.minInitialVelocityAngle = 3;
  config.maxInitialVelocityAngle = 4;
  config.minLinearDamping = 5;
  config.maxLinearDamping = 6;
  config.minInitialRotation = 7;
  config.maxInitialRotation = 8;
  config.minRotationalVelocity = 9;
  config.maxRotationalVelocity = 10;
  config.minRotationalDamping = 11;
  config.maxRotationalDamping = 12;
  config.interpolations.colorB = [](double t) { return 3 * t; };
  const scene::ParticleEmitterConfig out = toParticleEmitterConfig(config);
  EXPECT_EQ(out.prewarmMs, 700);
  EXPECT_EQ(out.rate, 12.5f);
  EXPECT_EQ(out.rateVariation, 0.25f);
  EXPECT_EQ(out.minLifetimeMs, 300);
  EXPECT_EQ(out.maxLifetimeMs, -1);
  EXPECT_EQ(out.minPosition, glm::vec3(1, 2, 3));
  EXPECT_EQ(out.maxPosition, glm::vec3(4, 5, 6));
  EXPECT_EQ(out.minSize, 0.5f);
  EXPECT_EQ(out.maxSize, 2.0f);
  // The HSVA components arrive in the same order and unconverted, so the target vector still holds
  // hue, saturation, value and alpha, not RGB.
  EXPECT_EQ(out.minColor, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(out.maxColor, glm::vec4(0.5f, 0.6f, 0.7f, 0.8f));
  EXPECT_EQ(out.acceleration, glm::vec3(0, -9.8f, 0));
  // Listed in the order in which the values 1 to 12 were assigned above, so entry i has to hold i
  // + 1; minDamping, for example, is entry 4 and holds 5.
  const float ranges[] = {out.minSpeed,           out.maxSpeed,          out.minAngle,
                          out.maxAngle,           out.minDamping,        out.maxDamping,
                          out.minRotation,        out.maxRotation,       out.minAngularVelocity,
                          out.maxAngularVelocity, out.minAngularDamping, out.maxAngularDamping};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ranges[i], static_cast<float>(i + 1)) << i;
  // The custom curve gives 3 * 0.5 = 1.5, while colorA was not set and keeps its default of 0.
  EXPECT_EQ(out.curves.colorB(0.5), 1.5);
  EXPECT_EQ(out.curves.colorA(0.5), 0.0);
}

}  // namespace
}  // namespace plimo::fx::model::render
