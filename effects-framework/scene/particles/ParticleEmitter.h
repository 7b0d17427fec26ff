// The CPU particle simulation of one particle system: spawning at a rate with random variation
// and birth times spread inside the frame, random start values from the configured ranges,
// constant acceleration with linear and angular damping, removal by age and by a fixed region,
// and spawn, death and update callbacks held weakly. Random numbers come from one table shared
// by every emitter of the process, so a frame costs no generator work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/scene/particles/Particle.h"

namespace plimo::scene {

// Requires: the rendering thread, for the emitter and the shared random table alike.
class FXENGINE_EXPORT ParticleEmitter {
 public:
  using UpdateCallback = std::function<void(std::vector<Particle>&, float, float)>;
  using ParticleCallback = std::function<void(Particle&)>;

  // Live particles beyond this are not spawned: documents set rate and lifetime.
  static constexpr int32_t kMaxLiveParticles = 1 << 16;

  // Requires: `clock` non-null.
  ParticleEmitter(const ParticleEmitterConfig& config,
                  std::shared_ptr<const platform::TimeProvider> clock);

  // A restarted emitter (rate 0 before) does not make up for the time it was stopped.
  void setConfig(const ParticleEmitterConfig& config);
  const ParticleEmitterConfig& config() const { return config_; }

  // Runs the simulation up to the clock's time; the first call prewarms or only marks the start.
  // Throws std::bad_function_call when a callback that can be locked holds no function.
  std::vector<Particle>& advance();
  // After advance: exactly the live particles.
  const std::vector<Particle>& particles() const { return particles_; }
  int64_t startTimeNs() const { return startNs_; }

  // The emitter keeps weak references only; an expired one is skipped.
  void setCallbacks(std::weak_ptr<UpdateCallback> onUpdate, std::weak_ptr<ParticleCallback> onSpawn,
                    std::weak_ptr<ParticleCallback> onDeath);

 private:
  void emit(int64_t t);
  void spawn(int64_t t, Particle& particle);
  void update(int64_t t);

  bool firstAdvance_ = true;
  ParticleEmitterConfig config_;
  float currentRate_ = 0.0f;
  ParticleIds ids_;
  int32_t liveCount_ = 0;
  int64_t startNs_ = 0;
  int64_t lastEmitNs_ = 0;
  int64_t lastUpdateNs_ = 0;
  std::shared_ptr<const platform::TimeProvider> clock_;
  std::vector<Particle> particles_;
  std::weak_ptr<ParticleCallback> onDeath_;
  std::weak_ptr<ParticleCallback> onSpawn_;
  std::weak_ptr<UpdateCallback> onUpdate_;
};

// The shared table: the next of its 10 000 uniform numbers in [0, 1), wrapping around.
FXENGINE_EXPORT float drawParticleRandom();

}  // namespace plimo::scene
