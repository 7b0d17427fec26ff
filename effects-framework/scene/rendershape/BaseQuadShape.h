// The base of every rectangle shape: one quad of four vertices (position and texture coordinate)
// drawn as a triangle strip, with setters for its corners and texture coordinates. Subclasses
// say how they are placed and which visitor slot they take.
#pragma once

#include <array>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT BaseQuadShape : public BaseRenderShape {
 public:
  // The quad (-1, -1)-(1, 1) at z 0 with texture coordinates 0 to 1.
  BaseQuadShape(renderer::RenderContext& context, const renderer::Config& config);
  ~BaseQuadShape() override;

  // Vertices 0 to 3; the box becomes exactly theirs.
  void setPositions(const std::array<glm::vec3, 4>& positions);
  void setTexCoords(const std::array<glm::vec2, 4>& texCoords);
  // The corners (1, -1), (1, 1), (-1, 1), (-1, -1) of the z = 0 plane through `m`, divided by w.
  void setCornersFromMatrix(const glm::mat4& m);
};

}  // namespace plimo::scene
