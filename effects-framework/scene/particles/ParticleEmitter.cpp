/*
 * Simulates particles in a dense array whose first liveCount_ entries are alive. Each advance
 * after the first emits up to the clock's time and then updates, so new particles take part in the
 * same step. Emission and update keep separate time marks: the emission mark moves only when
 * particles fall due, which carries short frames over, while the update mark moves every step.
 * Start values come from a table and cursor shared by all emitters, so one emitter's draws shift
 * the numbers another receives.
 */
#include "effects-framework/scene/particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "effects-framework/common/Narrowing.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/renderer/Color.h"

namespace plimo::scene {

namespace {

constexpr int32_t kRandomTableSize = 10000;
constexpr int64_t kNsPerMs = 1000000;
// Particles this far from the origin are gone.
constexpr float kRegionLimit = 1000.0f;
// Keeps w * 1 000 000 of a prewarm inside int64.
constexpr int64_t kMaxPrewarmMs = std::numeric_limits<int64_t>::max() / kNsPerMs / 4;

std::vector<float>& randomTable() {
  static std::vector<float> table;
  static std::once_flag filled;
  // Only the filling is guarded; the cursor is a plain integer, so draws must stay on one thread.
  std::call_once(filled, [] {
    std::random_device device("default");
    std::mt19937 generator(device());
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    table.resize(kRandomTableSize);
    for (float& value : table) value = static_cast<float>(uniform(generator));
  });
  return table;
}

int32_t randomCursor = -1;

// Takes a number from the table even when a equals b, so the count of draws does not depend on the
// width of a range.
float between(float a, float b) { return a + (b - a) * drawParticleRandom(); }

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells the
    // direction.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

template <typename Callback, typename... Args>
void raise(const std::weak_ptr<Callback>& weak, Args&&... args) {
  // The locked pointer keeps the callback alive for the whole call, even if its owner lets go of
  // it meanwhile.
  if (const std::shared_ptr<Callback> callback = weak.lock()) {
    (*callback)(std::forward<Args>(args)...);
  }
}

}  // namespace

float drawParticleRandom() {
  const std::vector<float>& table = randomTable();
  randomCursor = randomCursor >= kRandomTableSize - 1 ? 0 : randomCursor + 1;
  return table[static_cast<size_t>(randomCursor)];
}

ParticleEmitter::ParticleEmitter(const ParticleEmitterConfig& config,
                                 std::shared_ptr<const platform::TimeProvider> clock)
    : config_(config), clock_(std::move(clock)) {
  PLIMO_CHECK_NOT_NULL(clock_);
  startNs_ = lastEmitNs_ = lastUpdateNs_ = clock_->now();
  // Only a hint: rate and lifetime come from documents.
  const double expected =
      static_cast<double>(config_.rate) * 0.001 * static_cast<double>(config_.maxLifetimeMs);
  // A lifetime of -1 makes the product negative and NaN fails the test, so neither reserves
  // anything. Rate 100 with 2000 ms reserves 200.
  if (expected > 0.0) {
    particles_.reserve(static_cast<size_t>(std::min<double>(expected, kMaxLiveParticles)));
  }
  // Emitters made together must not emit in step.
  const float rate = std::isfinite(config_.rate) ? std::max(config_.rate, 1.0f) : 1.0f;
  // Moves the emission mark back by a random part of one interval: at rate 50 the interval is 20
  // ms, and a draw of 0.5 gives 10 ms. The floor of 1 on the rate limits this to a second.
  lastEmitNs_ -= saturateToInt64(1000.0f / rate * drawParticleRandom()) * kNsPerMs;
  currentRate_ = config_.rate;
}

void ParticleEmitter::setConfig(const ParticleEmitterConfig& config) {
  // Both tests compare with the old settings, so config_ must be replaced last.
  if (config.rate != config_.rate) currentRate_ = config.rate;
  if (config_.rate == 0.0f && config.rate > 0.0f) lastEmitNs_ = clock_->now();
  config_ = config;
}

void ParticleEmitter::setCallbacks(std::weak_ptr<UpdateCallback> onUpdate,
                                   std::weak_ptr<ParticleCallback> onSpawn,
                                   std::weak_ptr<ParticleCallback> onDeath) {
  onUpdate_ = std::move(onUpdate);
  onSpawn_ = std::move(onSpawn);
  onDeath_ = std::move(onDeath);
}

std::vector<Particle>& ParticleEmitter::advance() {
  const int64_t now = clock_->now();
  if (firstAdvance_) {
    firstAdvance_ = false;
    if (config_.prewarmMs > 0) {
      int64_t w = config_.prewarmMs;
      // Particles older than the longest lifetime would be gone by now, so simulating further back
      // is wasted. A prewarm of 5000 ms with a lifetime of 2000 ms runs 2000 ms in 20 steps of 100
      // ms.
      if (config_.maxLifetimeMs != -1 && config_.maxLifetimeMs < w) w = config_.maxLifetimeMs;
      w = std::clamp<int64_t>(w, 0, kMaxPrewarmMs);
      startNs_ = lastEmitNs_ = lastUpdateNs_ = now - w * kNsPerMs;
      const int64_t step = std::max<int64_t>(w * kNsPerMs / 20, 16 * kNsPerMs);
      while (lastUpdateNs_ < now) {
        const int64_t t = lastUpdateNs_ + step;
        emit(t);
        update(t);
        // Moves on only after update, which takes its time step from the difference to this mark.
        lastUpdateNs_ = t;
      }
    }
  } else {
    emit(now);
    update(now);
  }
  lastUpdateNs_ = now;
  return particles_;
}

void ParticleEmitter::emit(int64_t t) {
  const int64_t elapsedUs = (t - lastEmitNs_) / 1000;
  if (elapsedUs == 0) return;
  if (config_.rateVariation > 0.0f) {
    const float v = config_.rateVariation;
    const float rate = config_.rate;
    // Rate 100 with variation 0.2 draws from 80 to 120. The floor at 0 matters for variations
    // above 1.
    currentRate_ = std::max(0.0f, rate * (1.0f - v) + 2.0f * v * rate * drawParticleRandom());
  }
  const double due = static_cast<double>(currentRate_) * static_cast<double>(elapsedUs) * 1e-6;
  // NaN and anything below one whole particle carry the time into the next call.
  if (!(due >= 1.0)) return;
  const int64_t n = saturateToInt64(due);
  const int64_t spawned = std::clamp<int64_t>(n, 0, kMaxLiveParticles - liveCount_);
  particles_.resize(static_cast<size_t>(liveCount_ + spawned));
  // Spreads the births over the elapsed time: 35 ms at rate 100 makes 3.5 due, so three births lie
  // 11.666 ms apart. Dividing before multiplying keeps n * stepNs within the elapsed time.
  const int64_t stepNs = elapsedUs / n * 1000;
  for (int64_t k = 0; k < spawned; ++k) {
    lastEmitNs_ += stepNs;
    spawn(lastEmitNs_, particles_[static_cast<size_t>(liveCount_)]);
    ++liveCount_;
  }
  // Over the cap the time passes as if the particles had been made.
  lastEmitNs_ += (n - spawned) * stepNs;
}

void ParticleEmitter::spawn(int64_t t, Particle& p) {
  int64_t death = std::numeric_limits<int64_t>::max();
  if (config_.maxLifetimeMs != -1) {
    const float life = between(static_cast<float>(config_.minLifetimeMs),
                               static_cast<float>(config_.maxLifetimeMs));
    const int64_t lifeMs = saturateToInt64(life);
    int64_t lifeNs = 0;
    if (__builtin_mul_overflow(lifeMs, kNsPerMs, &lifeNs)) {
      lifeNs =
          lifeMs > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    death = saturatingAdd(t, lifeNs);
  }
  // Braced initialisers are evaluated left to right, so the draws are taken in the order x, y, z.
  p.position = {between(config_.minPosition.x, config_.maxPosition.x),
                between(config_.minPosition.y, config_.maxPosition.y),
                between(config_.minPosition.z, config_.maxPosition.z)};
  p.id = ids_.next();
  const float speed = between(config_.minSpeed, config_.maxSpeed);
  const float angle = between(config_.minAngle, config_.maxAngle);
  p.velocity = {std::sin(angle) * speed, std::cos(angle) * speed, 0.0f};
  p.size = between(config_.minSize, config_.maxSize);
  p.damping = between(config_.minDamping, config_.maxDamping);
  p.birthMs = static_cast<double>(t - startNs_) * 1e-6;
  // Subtracts as doubles because a death saturated at the int64 limit could overflow against a
  // negative start.
  p.deathMs = (static_cast<double>(death) - static_cast<double>(startNs_)) * 1e-6;
  p.rotation = between(config_.minRotation, config_.maxRotation);
  p.angularVelocity = between(config_.minAngularVelocity, config_.maxAngularVelocity);
  p.angularDamping = between(config_.minAngularDamping, config_.maxAngularDamping);
  const float h = between(config_.minColor.x, config_.maxColor.x);
  const float s = between(config_.minColor.y, config_.maxColor.y);
  const float v = between(config_.minColor.z, config_.maxColor.z);
  const float a = between(config_.minColor.w, config_.maxColor.w);
  const renderer::Color rgb = renderer::Color::fromHsv(h, s, v, a);
  p.color = glm::vec4(rgb.r(), rgb.g(), rgb.b(), rgb.a());
  // Comes last so that the callback sees a complete particle and can change it in place.
  raise(onSpawn_, p);
}

void ParticleEmitter::update(int64_t t) {
  const float dt = static_cast<float>(static_cast<double>(t - lastUpdateNs_) * 1e-9);
  const int64_t ageLimit = (t - startNs_) / kNsPerMs;
  const glm::vec3 a = config_.acceleration;
  for (int32_t i = 0; i < liveCount_;) {
    Particle& p = particles_[static_cast<size_t>(i)];
    // Below -1000 too, so falling particles that never expire do not pile up.
    const bool dead = p.deathMs < static_cast<double>(ageLimit) || p.position.x > kRegionLimit ||
                      p.position.x < -kRegionLimit || p.position.y > kRegionLimit ||
                      p.position.y < -kRegionLimit;
    if (dead) {
      raise(onDeath_, p);
      // The last live particle fills the gap and i stays put, so the moved one is tested in this
      // same pass. Array order is therefore not spawn order. The death callback must run before
      // this overwrite.
      p = particles_[static_cast<size_t>(liveCount_ - 1)];
      --liveCount_;
      continue;
    }
    // Exact for constant acceleration, and so must read the velocity before it changes: from rest,
    // a = 10 and dt = 0.1 move it by 0.05.
    p.position += (p.velocity + a * dt / 2.0f) * dt;
    // From 1 upwards the factor would be zero or negative and reverse the motion, so the particle
    // stops instead. With dt = 0.02 and damping 5 the factor is 0.9.
    if (dt * p.damping < 1.0f) {
      p.velocity = (p.velocity + a * dt) * (1.0f - dt * p.damping);
    } else {
      p.velocity = glm::vec3(0.0f);
    }
    if (dt * p.angularDamping < 1.0f) {
      p.angularVelocity *= 1.0f - dt * p.angularDamping;
      p.rotation += p.angularVelocity * dt;
    } else {
      p.angularVelocity = 0.0f;
    }
    ++i;
  }
  particles_.resize(static_cast<size_t>(liveCount_));
  // liveCount_ is not read back from the vector, so the callback may change particles but must not
  // change how many there are. It receives the step in seconds and the time since the start in
  // milliseconds.
  raise(onUpdate_, particles_, dt, static_cast<float>(ageLimit));
}

}  // namespace plimo::scene
