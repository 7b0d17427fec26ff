// The optical-flow force on particles: after every step each particle is projected to the
// screen, the flow grid is sampled there, and the flow turned back into a world direction pulls
// the particle's velocity towards it. The grid comes from the optical-flow provider.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/particles/ParticleModifiers.h"

namespace plimo::scene {

class FXENGINE_EXPORT OpticalFlowParticleModifier : public IParticleModifier {
 public:
  // Cells (x, y, u, v) row by row; x gives the row length, (u, v) the flow. An empty grid, or
  // one whose first x is -1 or less, keeps the columns and rows it had.
  void setFlowField(const std::vector<glm::vec4>& cells);
  // Each does nothing when the matrix equals the stored one.
  void setViewMatrix(const glm::mat4& view);
  void setProjectionMatrix(const glm::mat4& projection);

  void setStrength(float strength) { strength_ = strength; }
  void setDisabled(bool disabled) { disabled_ = disabled; }
  void setMirror(bool mirror) { mirror_ = mirror; }
  float columns() const { return columns_; }
  float rows() const { return rows_; }

  // A cell lookup that falls past the grid (columns kept from a larger grid) skips the particle.
  void onUpdate(std::vector<Particle>& particles, float dt, float timeMs) override;

 private:
  void recompute();
  const glm::vec4* cell(float col, float row) const;

  std::vector<glm::vec4> grid_;
  float columns_ = 0.0f;
  float rows_ = 0.0f;
  glm::mat4 view_{1.0f};
  glm::mat4 projection_{1.0f};
  glm::mat4 viewProjection_{1.0f};
  glm::mat4 inverse_{1.0f};
  bool disabled_ = false;
  bool mirror_ = false;
  float strength_ = 0.0f;
};

}  // namespace plimo::scene
