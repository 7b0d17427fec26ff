// Where a face mesh's vertex positions come from: the builder starts from the model's positions
// and takes the tracked vertices of each new face record, leaving untracked vertices in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/tracking/FaceVO.h"

namespace plimo::scene {

class FXENGINE_EXPORT IGeometryBuilder {
 public:
  // `count` positions of three floats.
  virtual void initializePositions(const float* positions, size_t count) = 0;
  virtual void updateFromFace(const tracking::FaceVO& face) = 0;
  virtual size_t getVertexCount() const = 0;
  virtual const std::vector<glm::vec3>& getPositions() const = 0;
  virtual ~IGeometryBuilder();
};

class FXENGINE_EXPORT BaseGeometryBuilder : public IGeometryBuilder {
 public:
  explicit BaseGeometryBuilder(size_t vertexCount);
  // A count other than the vertex count is a soft error; at most the vertex count is copied.
  void initializePositions(const float* positions, size_t count) override;
  // A record already taken (same timestamp) is not copied again.
  void updateFromFace(const tracking::FaceVO& face) override;
  size_t getVertexCount() const override { return vertexCount_; }
  const std::vector<glm::vec3>& getPositions() const override { return positions_; }

 private:
  size_t vertexCount_;
  std::vector<glm::vec3> positions_;
  int64_t lastTimestamp_ = 0;
};

}  // namespace plimo::scene
