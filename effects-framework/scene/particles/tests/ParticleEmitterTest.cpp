// The particle emitter on a hand-set clock: emission by rate with whole intervals, damping,
// colours from HSV, prewarm steps, phases of emitters made together, removal by region, and
// settings from documents that must neither hang nor overflow. Ranges are min = max wherever a
// case must not depend on the shared random table.
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "effects-framework/scene/particles/ParticleEmitter.h"

namespace plimo::scene {
namespace {

constexpr int64_t kMs = 1000000;

class ParticleEmitterTest : public ::testing::Test {
 protected:
  // Lifetimes of 100 seconds outlast the tests that keep them, so no particle expires midway. The
  // colour is in hue, saturation and value: no saturation at full value is white.
  ParticleEmitterConfig config() const {
    ParticleEmitterConfig c;
    c.rate = 10.0f;
    c.minLifetimeMs = c.maxLifetimeMs = 100000;
    c.minColor = c.maxColor = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    return c;
  }
  // Steps the clock by `stepMs` until the emitter holds a particle; returns the time.
  int64_t untilFirstParticle(ParticleEmitter& emitter, int64_t stepMs = 1) {
    // The cap of 1000 steps ends the wait when nothing spawns, and the caller's own check on the
    // array then reports it.
    for (int i = 0; i < 1000 && emitter.particles().empty(); ++i) {
      clock->setNow(clock->now() + stepMs * kMs);
      emitter.advance();
    }
    return clock->now();
  }

  std::shared_ptr<platform::TimeProvider> clock = std::make_shared<platform::TimeProvider>();
};

TEST_F(ParticleEmitterTest, RateTenSpawnsAtWholeHundredMillisecondIntervals) {
  // A start away from zero shows that birth times count from the emitter's start and not from the
  // clock's origin.
  clock->setNow(5000 * kMs);
  ParticleEmitter emitter(config(), clock);
  emitter.advance();
  EXPECT_TRUE(emitter.particles().empty());
  const int64_t first = untilFirstParticle(emitter);
  ASSERT_EQ(emitter.particles().size(), 1u);
  const double firstBirth = emitter.particles()[0].birthMs;
  EXPECT_DOUBLE_EQ(firstBirth, static_cast<double>(first - 5000 * kMs) / kMs);
  // 99 ms later nothing more is due; the time is carried, not lost.
  clock->setNow(first + 99 * kMs);
  emitter.advance();
  EXPECT_EQ(emitter.particles().size(), 1u);
  std::set<double> births;
  for (int64_t t = first + 10 * kMs; t <= first + 1000 * kMs; t += 10 * kMs) {
    clock->setNow(t);
    for (const Particle& p : emitter.advance()) births.insert(p.birthMs);
  }
  // Ten intervals of 100 ms fit in the 1000 ms, and the first particle makes eleven. The set drops
  // the repeats of particles seen in many steps and sorts the births for the spacing check.
  ASSERT_EQ(births.size(), 11u);
  double expected = firstBirth;
  for (double birth : births) {
    EXPECT_NEAR(birth, expected, 1e-9);
    expected += 100.0;
  }
}

TEST_F(ParticleEmitterTest, DampingTwoOverSixHundredMillisecondsStops) {
  ParticleEmitterConfig c = config();
  c.minSpeed = c.maxSpeed = 5.0f;
  c.minDamping = c.maxDamping = 2.0f;
  c.minAngularVelocity = c.maxAngularVelocity = 3.0f;
  c.minAngularDamping = c.maxAngularDamping = 2.0f;
  ParticleEmitter emitter(c, clock);
  emitter.advance();
  untilFirstParticle(emitter);
  ASSERT_FALSE(emitter.particles().empty());
  // Born in the last 1 ms step, which already damped it.
  EXPECT_FLOAT_EQ(emitter.particles()[0].velocity.y, 5.0f * (1.0f - 0.002f));
  // Damping 2 over 0.6 s takes away 1.2 times the speed, so a plain factor would be -0.2 and
  // reverse the motion; the particle has to stop at zero. Particles born during this advance are
  // checked too, so they must be damped over the whole step like the older ones.
  clock->setNow(clock->now() + 600 * kMs);
  for (const Particle& p : emitter.advance()) {
    EXPECT_EQ(p.velocity, glm::vec3(0.0f)) << p.id;
    EXPECT_EQ(p.angularVelocity, 0.0f) << p.id;
  }
}

TEST_F(ParticleEmitterTest, ColoursComeFromHueSaturationValue) {
  struct Case {
    glm::vec4 hsva;
    glm::vec4 rgba;
  };
  // Hue is a fraction of a full turn: one third is green, two thirds blue, and 1 comes back to
  // red. Alpha passes through unchanged.
  const Case cases[] = {
      {{0.7f, 0.0f, 0.4f, 0.5f}, {0.4f, 0.4f, 0.4f, 0.5f}},  // grey whatever the hue
      {{0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
      {{1.0f / 3.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
      {{0.5f, 1.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 0.5f, 1.0f}},
      {{2.0f / 3.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
      {{1.0f, 1.0f, 1.0f, 0.25f}, {1.0f, 0.0f, 0.0f, 0.25f}},
  };
  for (const Case& c : cases) {
    ParticleEmitterConfig settings = config();
    settings.minColor = settings.maxColor = c.hsva;
    ParticleEmitter emitter(settings, clock);
    emitter.advance();
    untilFirstParticle(emitter);
    ASSERT_FALSE(emitter.particles().empty());
    const glm::vec4 rgba = emitter.particles()[0].color;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i], c.rgba[i], 1e-4) << c.hsva[0] << " " << i;
  }
}

TEST_F(ParticleEmitterTest, PrewarmRunsItsStepsBeforeTheFirstAdvanceReturns) {
  struct Case {
    int64_t prewarmMs;
    size_t steps;
    float stepSeconds;
  };
  // Twenty steps of 50 ms make exactly 1000 ms. Seven steps of 16 ms make 112 ms, since six would
  // cover only 96 of the 100 asked for.
  for (const Case& c : {Case{1000, 20, 0.05f}, Case{100, 7, 0.016f}}) {
    ParticleEmitterConfig settings = config();
    settings.prewarmMs = c.prewarmMs;
    settings.minLifetimeMs = settings.maxLifetimeMs = 5000;
    clock->setNow(10000 * kMs);
    ParticleEmitter emitter(settings, clock);
    std::vector<float> dts;
    // The local shared pointer keeps the callback alive, as the emitter holds only a weak
    // reference.
    auto record = std::make_shared<ParticleEmitter::UpdateCallback>(
        [&](std::vector<Particle>&, float dt, float) { dts.push_back(dt); });
    emitter.setCallbacks(record, {}, {});
    emitter.advance();
    // The exact count also shows that the first advance adds no update of its own after the
    // prewarm steps.
    ASSERT_EQ(dts.size(), c.steps) << c.prewarmMs;
    for (float dt : dts) EXPECT_FLOAT_EQ(dt, c.stepSeconds);
    // The start moves back by the requested time, not by the time stepped: 9000 ms in the first
    // case and 9900 ms in the second, although that one ran 112 ms.
    EXPECT_EQ(emitter.startTimeNs(), 10000 * kMs - c.prewarmMs * kMs);
  }
}

TEST_F(ParticleEmitterTest, EmittersMadeTogetherStartAtDifferentPhases) {
  std::vector<std::unique_ptr<ParticleEmitter>> emitters;
  // The clock stands still while all six are made and first advanced, so differing births cannot
  // come from differing start times.
  for (int i = 0; i < 6; ++i) {
    emitters.push_back(std::make_unique<ParticleEmitter>(config(), clock));
    emitters.back()->advance();
  }
  std::set<double> firstBirths;
  // At ten particles a second, 200 ms spans two whole intervals, enough for a first birth at any
  // phase within one.
  for (int ms = 1; ms <= 200; ++ms) {
    clock->setNow(ms * kMs);
    for (auto& emitter : emitters) {
      emitter->advance();
      // Id 0 in an array of one picks out the emitter's first particle. It is seen again at later
      // steps, but the set keeps its birth once.
      if (emitter->particles().size() == 1 && emitter->particles()[0].id == 0) {
        firstBirths.insert(emitter->particles()[0].birthMs);
      }
    }
  }
  // Two distinct phases are enough to pass; the six need not all differ.
  EXPECT_GT(firstBirths.size(), 1u);
}

TEST_F(ParticleEmitterTest, ParticlesThatNeverExpireLeaveBelowTheRegionToo) {
  ParticleEmitterConfig c = config();
  // A maximum lifetime of -1 means no expiry, checked below by a death time beyond 1e12 ms, so
  // only leaving the region can remove the particle.
  c.maxLifetimeMs = -1;
  c.minPosition = c.maxPosition = glm::vec3(0.0f, -990.0f, 0.0f);
  c.acceleration = glm::vec3(0.0f, -1000.0f, 0.0f);
  ParticleEmitter emitter(c, clock);
  int deaths = 0;
  auto onDeath = std::make_shared<ParticleEmitter::ParticleCallback>([&](Particle&) { ++deaths; });
  emitter.setCallbacks({}, {}, onDeath);
  emitter.advance();
  untilFirstParticle(emitter);
  EXPECT_EQ(emitter.particles()[0].deathMs > 1e12, true);
  // With no further spawns the array can become empty. The 20 steps of 50 ms then give one second
  // of fall, in which the acceleration alone accounts for about 500 units.
  c.rate = 0.0f;
  emitter.setConfig(c);
  for (int i = 0; i < 20; ++i) {
    clock->setNow(clock->now() + 50 * kMs);
    emitter.advance();
  }
  EXPECT_TRUE(emitter.particles().empty());
  // Removal by region must raise the death event just as expiry does.
  EXPECT_GE(deaths, 1);
}

TEST_F(ParticleEmitterTest, DocumentSettingsNeitherReserveHugelyNorConvertNaN) {
  ParticleEmitterConfig c = config();
  // A billion particles a second living a million seconds would call for 1e15 places, so the
  // reserved capacity has to be capped.
  c.rate = 1e9f;
  c.minLifetimeMs = c.maxLifetimeMs = 1000000000;
  ParticleEmitter huge(c, clock);
  EXPECT_LE(huge.particles().capacity(), static_cast<size_t>(ParticleEmitter::kMaxLiveParticles));
  huge.advance();
  clock->setNow(clock->now() + 10000 * kMs);
  // Ten seconds at this rate make 1e10 spawns due in one advance; it has to return with the array
  // exactly at its limit.
  EXPECT_EQ(huge.advance().size(), static_cast<size_t>(ParticleEmitter::kMaxLiveParticles));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  ParticleEmitterConfig broken = config();
  broken.minPosition = broken.maxPosition = glm::vec3(nan);
  broken.minColor = glm::vec4(nan, 1.0f, 1.0f, 1.0f);
  broken.maxColor = glm::vec4(nan, 1.0f, 1.0f, 1.0f);
  broken.minSpeed = nan;
  broken.minDamping = nan;
  ParticleEmitter emitter(broken, clock);
  emitter.advance();
  untilFirstParticle(emitter);
  // NaN settings must not stop emission, and a particle at a NaN position must not be taken as
  // outside the region.
  EXPECT_FALSE(emitter.particles().empty());

  ParticleEmitterConfig nanRate = config();
  nanRate.rate = nan;
  ParticleEmitter silent(nanRate, clock);
  silent.advance();
  clock->setNow(clock->now() + 1000 * kMs);
  // A NaN rate counts as no emission at all, even after a full second.
  EXPECT_TRUE(silent.advance().empty());
}

TEST_F(ParticleEmitterTest, LockedCallbackWithoutAFunctionThrows) {
  ParticleEmitter emitter(config(), clock);
  // The pointer is valid but the std::function inside is empty, so the emitter can lock it and the
  // call itself throws.
  auto empty = std::make_shared<ParticleEmitter::UpdateCallback>();
  emitter.setCallbacks(empty, {}, {});
  emitter.advance();
  clock->setNow(clock->now() + 10 * kMs);
  EXPECT_THROW(emitter.advance(), std::bad_function_call);
  // Dropping the last strong reference expires the emitter's weak one, and the next step skips the
  // callback instead of throwing.
  empty.reset();
  clock->setNow(clock->now() + 10 * kMs);
  EXPECT_NO_THROW(emitter.advance());
}

// Spawn ids go on past 2^31 spawns in a defined way: the low 32 bits of the spawn count, the
// negative ids after the positive ones, and round again after 2^32.
TEST(ParticleIdsTest, IdsWrapPastTheLargestIntInADefinedWay) {
  ParticleIds ids(std::numeric_limits<int32_t>::max() - 1u);
  EXPECT_EQ(ids.next(), std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(ids.next(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ids.next(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ids.next(), std::numeric_limits<int32_t>::min() + 1);
  // All 32 bits set read as -1 in a signed id; the next count wraps to 0.
  ParticleIds last(std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(last.next(), -1);
  EXPECT_EQ(last.next(), 0);
  EXPECT_EQ(last.next(), 1);
}

}  // namespace
}  // namespace plimo::scene
