/*
 * Keeps one position per model vertex, filled from the model first and then overwritten from index
 * 0 up by tracked vertices, so the model's positions must be loaded before the first face record.
 */
#include "effects-framework/scene/face/builders/BaseGeometryBuilder.h"

#include <algorithm>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::scene {

IGeometryBuilder::~IGeometryBuilder() = default;

BaseGeometryBuilder::BaseGeometryBuilder(size_t vertexCount)
    : vertexCount_(vertexCount), positions_(vertexCount, glm::vec3(0.0f)) {}

void BaseGeometryBuilder::initializePositions(const float* positions, size_t count) {
  PLIMO_SOFT_ASSERT(count == vertexCount_);
  const size_t n = std::min(count, vertexCount_);
  for (size_t i = 0; i < n; ++i) {
    positions_[i] = glm::vec3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
  }
}

void BaseGeometryBuilder::updateFromFace(const tracking::FaceVO& face) {
  // Only equality is tested, so a record with an older timestamp is copied too.
  if (face.timestamp == lastTimestamp_) return;
  // A model smaller than the tracked set takes what fits.
  const size_t n = std::min(tracking::FaceVO::kVertexCount, positions_.size());
  // Vertices from n upwards keep their model positions.
  for (size_t i = 0; i < n; ++i) {
    positions_[i] = glm::vec3(face.vertices[i].x, face.vertices[i].y, face.vertices[i].z);
  }
  lastTimestamp_ = face.timestamp;
}

}  // namespace plimo::scene
