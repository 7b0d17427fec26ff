/*
 * Steers particles by a screen-space flow grid. The two matrix setters keep a combined matrix and
 * its inverse up to date, and onUpdate uses the first to find a particle's cell and the second to
 * turn the flow back into world space. The grid's dimensions are worked out from its cells, and
 * the lookup checks them against the stored grid each time.
 */
#include "effects-framework/scene/particles/OpticalFlowParticleModifier.h"

#include <algorithm>
#include <cmath>

namespace plimo::scene {

void OpticalFlowParticleModifier::setFlowField(const std::vector<glm::vec4>& cells) {
  grid_ = cells;
  if (grid_.empty() || grid_[0].x <= -1.0f) return;
  size_t columns = 1;
  // A row ends where x stops growing: 0.5, 1.5, 2.5, 0.5 gives three columns, since 0.5 is not
  // above 2.
  while (columns < grid_.size() && grid_[columns].x > std::trunc(grid_[columns - 1].x)) {
    ++columns;
  }
  columns_ = static_cast<float>(columns);
  rows_ = static_cast<float>(grid_.size() / columns);
}

void OpticalFlowParticleModifier::setViewMatrix(const glm::mat4& view) {
  if (view == view_) return;
  view_ = view;
  recompute();
}

void OpticalFlowParticleModifier::setProjectionMatrix(const glm::mat4& projection) {
  if (projection == projection_) return;
  projection_ = projection;
  recompute();
}

void OpticalFlowParticleModifier::recompute() {
  viewProjection_ = projection_ * view_;
  inverse_ = glm::inverse(viewProjection_);
}

// Clamps to the border cells, so the neighbours of an edge particle repeat the edge. The inner max
// keeps the upper bound from falling below the lower one while the dimensions are 0.
const glm::vec4* OpticalFlowParticleModifier::cell(float col, float row) const {
  const float c = std::clamp(std::floor(col), 0.0f, std::max(columns_ - 1.0f, 0.0f));
  const float r = std::clamp(std::floor(row), 0.0f, std::max(rows_ - 1.0f, 0.0f));
  const float index = c + r * columns_;
  // NaN positions and grids shrunk under the kept columns and rows land here.
  if (!(index >= 0.0f) || index >= static_cast<float>(grid_.size())) return nullptr;
  return &grid_[static_cast<size_t>(index)];
}

void OpticalFlowParticleModifier::onUpdate(std::vector<Particle>& particles, float dt, float) {
  if (disabled_ || strength_ == 0.0f || dt == 0.0f || grid_.empty() || particles.empty()) return;
  const float invDt = 1.0f / dt;
  const float s = mirror_ ? -1.0f : 1.0f;
  for (Particle& p : particles) {
    const glm::vec4 clip = viewProjection_ * glm::vec4(p.position, 1.0f);
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    // Written as a negated range test so that NaN, as from 0 / 0, also skips the particle.
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) continue;
    // Rows count downwards from the top: y = 1 gives row 0 and y = -1 gives rows_, which the
    // lookup clamps to the last row.
    const float row = static_cast<float>(static_cast<double>(rows_) -
                                         static_cast<double>(rows_) * 0.5 * (y + 1.0));
    const float col = columns_ * 0.5f * (1.0f + s * x);
    const float fx = col - std::floor(col);
    const float fy = row - std::floor(row);
    const glm::vec4* a = cell(col, row);
    const glm::vec4* b = cell(col, row + 1.0f);
    const glm::vec4* c = cell(col + 1.0f, row);
    const glm::vec4* d = cell(col + 1.0f, row + 1.0f);
    if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) continue;
    const float uA = s * a->z, uB = s * b->z, uC = s * c->z, uD = s * d->z;
    const float u = 0.5f * ((1.0f - fx) * (uA + uC) + fx * (uB + uD));
    const float v = -0.5f * (fy * (c->w + d->w) + (1.0f - fy) * (a->w + b->w));
    if (u == 0.0f && v == 0.0f) continue;
    // The fourth component is 0 because this is a direction, not a point.
    const glm::vec4 w = inverse_ * glm::vec4(u * strength_, v * strength_, 0.0f, 0.0f);
    const double lengthSquared = static_cast<double>(w.x) * w.x + static_cast<double>(w.y) * w.y +
                                 static_cast<double>(w.z) * w.z + static_cast<double>(w.w) * w.w;
    // The pull grows with the squared flow length and is full from 5 upwards. At strength 0.5 a
    // squared length of 2.5 gives k = 0.5 and pull = 0.25, so three quarters of the old velocity
    // remain.
    const float k = std::clamp(static_cast<float>(0.2 * lengthSquared), 0.0f, 1.0f);
    const float pull = k * strength_;
    p.velocity = (1.0f - pull) * p.velocity + pull * invDt * glm::vec3(w);
  }
}

}  // namespace plimo::scene
