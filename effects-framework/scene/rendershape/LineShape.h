// The orientation gizmo of the viewport: a LineShape is one segment drawn with GL_LINES in clip
// space, turned by the rotation of an orientation matrix about its start point; AxesShape holds
// the three coloured axis lines and hands one orientation to all of them.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"
#include "effects-framework/scene/rendershape/MeshShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT LineShape : public BaseRenderShape {
 public:
  // From `start` (clip space) to start + `end`; rendering order 1; drawn with `material`.
  LineShape(renderer::RenderContext& context, const renderer::Config& config, glm::vec3 start,
            glm::vec3 end, std::shared_ptr<renderer::Material> material);
  ~LineShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Model: the orientation's rotation about the start point; identity view and projection.
  void beginFrame(const DrawParams& params) override;
  // Only the upper-left 3 x 3 is used: a translation column moves nothing.
  void setOrientation(const glm::mat4& orientation) { orientation_ = orientation; }

 private:
  glm::mat4 orientation_{1.0f};
  glm::vec3 start_;
};

// Children x, y, z: 0.1 long from (-0.9, -0.9, 0), single-sided, in opaque red, green and blue.
class FXENGINE_EXPORT AxesShape : public MultiRenderShape {
 public:
  AxesShape(renderer::RenderContext& context, const renderer::Config& config);
  ~AxesShape() override;

  void setOrientation(const glm::mat4& orientation);
};

}  // namespace plimo::scene
