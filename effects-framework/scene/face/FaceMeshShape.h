// The render shape of a tracked face: the face-mesh model's triangles with their tracked vertices
// moved to the latest face record, and optional per-vertex distortion offsets computed from a
// deformed copy of the mesh, scaled and transformed in the vertex shader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/face/FaceMeshModel.h"
#include "effects-framework/scene/face/builders/BaseGeometryBuilder.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT FaceMeshShape : public BaseRenderShape {
 public:
  // Requires: `model` outlives the shape.
  FaceMeshShape(renderer::RenderContext& context, const renderer::Config& config,
                const fx::TarvexHelper* model);
  ~FaceMeshShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  void beginFrame(const DrawParams& params) override;

  // Positions from the builder, brightness from the face, the box over the used vertices.
  void updateGeometry(const tracking::FaceVO& face);
  // 0 to 3 select the model's four index sets; any other value set 1.
  void selectIndexSet(int indexType);
  // Offsets from a deformed copy of the mesh, matched to the model by texture coordinates; throws
  // InvariantException, writing nothing, for streams of another format. Null changes nothing.
  void setDeformationMesh(const renderer::RenderData* mesh);
  void clearDeformation();
  void setDeformationMatrix(const glm::mat4& m) { deformationMatrix_ = m; }
  void setDistortionStrength(double strength) { distortionStrength_ = strength; }
  void setFaceRenderMode(int mode) { faceRenderMode_ = mode; }
  int getFaceRenderMode() const { return faceRenderMode_; }

 private:
  void putOffsets(const std::vector<glm::vec3>& offsets);

  float faceBrightness_ = 0.5f;
  const fx::TarvexHelper* faceModel_;
  std::vector<uint16_t> indexVertices_;
  int32_t faceRenderMode_ = 0;
  double distortionStrength_ = 1.0;
  glm::mat4 deformationMatrix_{1.0f};
  std::unique_ptr<IGeometryBuilder> geometryBuilder_;
};

}  // namespace plimo::scene
