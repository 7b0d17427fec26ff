// The quad that effects and passes place by position, size and texture rectangle: in unit space
// a 0..1 square in its node's model plane, or in screen space directly in normalised device
// coordinates with the origin at the top left. Setters that change nothing write nothing.
#pragma once

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/rendershape/BaseQuadShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT TexturedQuadShape : public BaseQuadShape {
 public:
  // Position (0, 0), size (1, 1), texture rectangle (0, 0, 1, 1); the space never changes.
  TexturedQuadShape(renderer::RenderContext& context, const renderer::Config& config,
                    bool screenSpace);
  ~TexturedQuadShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Screen space draws with the model matrix of the draw only: its positions are already device
  // coordinates, so the view's camera and projection do not apply.
  void beginFrame(const DrawParams& params) override;

  // Each returns at once when every value equals the stored one (exact comparison).
  void setPosition(float x, float y);
  void setSize(float width, float height);
  // The part of the quad's unit frame the texture covers, x from the left and y from the top.
  void setTextureRect(float x, float y, float width, float height);

  bool isScreenSpace() const { return screenSpace_; }
  // Whether (x, y) of the unit frame (y from the top) is inside, edges included.
  bool containsPoint(float x, float y) const;

 private:
  void updateGeometry();

  glm::vec2 position_{0.0f, 0.0f};
  glm::vec2 size_{1.0f, 1.0f};
  glm::vec4 textureRect_{0.0f, 0.0f, 1.0f, 1.0f};
  // (s0, s1, t0, t1): the texture coordinates written at the quad's edges.
  glm::vec4 texCoordBounds_{0.0f, 1.0f, 0.0f, 1.0f};
  bool screenSpace_;
};

}  // namespace plimo::scene
