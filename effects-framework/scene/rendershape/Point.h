// Debug markers: a Point is one half-transparent red square placed in the normalised
// coordinates of the camera image (the view's camera-fill matrix maps it onto the output); a
// PointCloud draws a small blue tetrahedron at each of a list of 3-D points through a
// model-view-projection matrix of its own. Both ignore the transform of the draw.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT Point : public BaseRenderShape {
 public:
  // Size 1 at (0, 0).
  Point(renderer::RenderContext& context, const renderer::Config& config);
  ~Point() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Does not upload: the owner calls setupGl once before the first draw.
  void draw(const DrawParams& params) override;

  // Both rewrite the geometry even when the value is unchanged.
  void setPosition(float x, float y);
  void setSize(float size);

 private:
  void updateGeometry();

  float size_ = 1.0f;
  float x_ = 0.0f;
  float y_ = 0.0f;
};

class FXENGINE_EXPORT PointCloud : public BaseRenderShape {
 public:
  // 16-bit indices address the vertices of this many points.
  static constexpr size_t kMaxPoints = 16384;

  // Size 1, no points, identity matrix.
  PointCloud(renderer::RenderContext& context, const renderer::Config& config);
  ~PointCloud() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // The box of every tetrahedron; empty for no points or a negative size.
  math::Box3 getBoundingBox() const override;
  // Sets only "u_MVPMatrix", from setMvpMatrix.
  void beginFrame(const DrawParams& params) override;

  void setSize(float size);
  // Past kMaxPoints only the first kMaxPoints are built, reported once as a soft error.
  void setPoints(const std::vector<glm::vec3>& points);
  void setMvpMatrix(const glm::mat4& matrix) { mvpMatrix_ = matrix; }
  const std::vector<glm::vec3>& getPoints() const { return points_; }
  const glm::mat4& getMvpMatrix() const { return mvpMatrix_; }

 private:
  void rebuild();

  float size_ = 1.0f;
  std::vector<glm::vec3> points_;
  glm::mat4 mvpMatrix_{1.0f};
  bool reportedOverflow_ = false;
};

}  // namespace plimo::scene
