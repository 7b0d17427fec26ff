// The render shape of a particle system: it owns the emitter hub with its three modifiers
// (transform, optical flow, interpolation), picks each particle's sprite-sheet frame, and draws
// the sorted live particles in batches of 30 camera-facing quads from one fixed mesh, handing
// each particle's size, place, rotation, texture rectangle and colour to the particle shader
// through one uniform array.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/TimeProvider.h"
#include "effects-framework/scene/particles/OpticalFlowParticleModifier.h"
#include "effects-framework/scene/particles/ParticleEmitterHub.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::scene {

enum ParticleSortMode : int32_t {
  kSortByZAscending = 0,
  kSortByZDescending = 1,
  kSortByProjectedDepth = 2,
};

// The sprite-sheet frame choice of a sequence texture.
struct FXENGINE_EXPORT ParticleSpriteAnimation {
  float frameRate = 0.0f;
  bool loop = false;
  bool randomStart = false;
  // Milliseconds since the emitter's start, sampled by setSpriteAnimation.
  double timeMs = 0.0;
  // Held weakly: a new sheet allocated where a freed one stood is still another texture.
  std::weak_ptr<const renderer::ITexture> lastTexture;
  float cellWidth = 1.0f;
  float cellHeight = 1.0f;
  int32_t frameCount = 1;
  int32_t columns = 1;

  // (u offset, v offset, u scale, v scale) of the frame `particle` shows now.
  glm::vec4 frameRect(const Particle& particle) const;
};

// Requires: the rendering thread.
class FXENGINE_EXPORT ParticleShape : public BaseRenderShape {
 public:
  static constexpr int kBatchSize = 30;
  static constexpr int kUniformVectors = 4 * kBatchSize;

  // Requires: `clock` non-null; the emitter reads the same clock.
  ParticleShape(renderer::RenderContext& context, const renderer::Config& config,
                const ParticleEmitterConfig& emitterConfig,
                std::shared_ptr<const platform::TimeProvider> clock);
  ~ParticleShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }

  void setEmitterConfig(const ParticleEmitterConfig& config);
  void setOpticalFlowSensitivity(float strength);
  void setOpticalFlowField(const std::vector<glm::vec4>& cells);
  void setBillboarding(bool billboarding) { billboarding_ = billboarding; }
  void setSortMode(ParticleSortMode mode) { sortMode_ = mode; }
  // One emitter step, once the shape has been drawn; nothing before the first draw.
  void update();
  // The sequence texture's "frameRate", "loop" and "startFrameRandom"; samples the clock.
  void setSpriteAnimation(float frameRate, bool loop, bool randomStart);

  const std::vector<Particle>& getParticles() const { return hub_.particles(); }
  const ParticleEmitterHub& getEmitterHub() const { return hub_; }
  const ParticleSpriteAnimation& getSpriteAnimation() const { return sprite_; }
  bool hasBeenDrawn() const { return drawnOnce_; }

  // A shape without a material draws nothing and keeps no batch.
  void draw(const DrawParams& params) override;
  // The uniforms of one draw, then the material made current.
  void beginFrame(const DrawParams& params) override;
  // Sorted particles in batches of at most 30, one draw call each.
  void render(const DrawParams& params) override;

 private:
  void refreshSpriteLayout();
  void addToBatch(const Particle& particle);
  void flush();

  ParticleEmitterHub hub_;
  std::shared_ptr<const platform::TimeProvider> clock_;
  int64_t startTimeNs_;
  ParticleSortMode sortMode_ = kSortByZAscending;
  int32_t batchCount_ = 0;
  std::array<float, 4 * kUniformVectors> batch_{};
  ParticleSpriteAnimation sprite_;
  std::shared_ptr<ParticleTransformModifier> transformModifier_;
  std::shared_ptr<OpticalFlowParticleModifier> flowModifier_;
  std::shared_ptr<ParticleInterpolationModifier> interpolationModifier_;
  bool billboarding_ = true;
  bool drawnOnce_ = false;
  int32_t particlesLocation_ = -1;
  glm::vec3 emitterMin_{0.0f};
  glm::vec3 emitterMax_{0.0f};
  glm::mat4 viewProjection_{1.0f};
  std::vector<Particle> sorted_;
};

}  // namespace plimo::scene
