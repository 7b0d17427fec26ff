// The face-mesh model as face geometry reads it: vertex positions, texture coordinates, normals,
// four alternative index sets, and the texture-coordinate-to-vertex list by which a deformed copy
// of the mesh is matched to the model vertex by vertex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {

struct UvVertex {
  float u;
  float v;
  // 32-bit: a deformation mesh may have more vertices than 16-bit indices reach.
  uint32_t vertex;
};

class FXENGINE_EXPORT TarvexHelper {
 public:
  using FloatRange = std::pair<const float*, const float*>;
  using IndexRange = std::pair<const uint16_t*, const uint16_t*>;

  TarvexHelper(FloatRange positions, FloatRange texCoords, FloatRange normals, IndexRange set0,
               IndexRange set1, IndexRange set2, IndexRange set3);

  size_t vertexCount() const { return positions_.size() / 3; }
  const std::vector<float>& positions() const { return positions_; }
  const std::vector<float>& texCoords() const { return texCoords_; }
  const std::vector<float>& normals() const { return normals_; }
  // Types 0 to 3 select the four sets; any other value set 1.
  const std::vector<uint16_t>& getIndices(int indexType) const;
  // Soft error and the origin for a vertex past the model.
  glm::vec3 getPosition(size_t vertex) const;
  // Sorted by u, then v.
  const std::vector<UvVertex>& getUvToVertex() const { return uvToVertex_; }

  // The sorted list over `count` pairs of texture coordinates.
  static std::vector<UvVertex> buildUvToVertex(const float* texCoords, size_t count);

 private:
  std::vector<float> positions_;
  std::vector<float> texCoords_;
  std::vector<float> normals_;
  std::array<std::vector<uint16_t>, 4> indexSets_;
  std::vector<UvVertex> uvToVertex_;
};

}  // namespace plimo::fx
