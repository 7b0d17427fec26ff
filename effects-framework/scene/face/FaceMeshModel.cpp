#include "effects-framework/scene/face/FaceMeshModel.h"

#include <algorithm>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::fx {

TarvexHelper::TarvexHelper(FloatRange positions, FloatRange texCoords, FloatRange normals,
                           IndexRange set0, IndexRange set1, IndexRange set2, IndexRange set3)
    : positions_(positions.first, positions.second),
      texCoords_(texCoords.first, texCoords.second),
      normals_(normals.first, normals.second),
      indexSets_{std::vector<uint16_t>(set0.first, set0.second),
                 std::vector<uint16_t>(set1.first, set1.second),
                 std::vector<uint16_t>(set2.first, set2.second),
                 std::vector<uint16_t>(set3.first, set3.second)},
      uvToVertex_(buildUvToVertex(texCoords_.data(), texCoords_.size() / 2)) {}

const std::vector<uint16_t>& TarvexHelper::getIndices(int indexType) const {
  return indexSets_[indexType >= 0 && indexType <= 3 ? indexType : 1];
}

glm::vec3 TarvexHelper::getPosition(size_t vertex) const {
  if (vertex >= vertexCount()) {
    PLIMO_SOFT_ASSERT(vertex < vertexCount());
    return glm::vec3(0.0f);
  }
  return {positions_[vertex * 3], positions_[vertex * 3 + 1], positions_[vertex * 3 + 2]};
}

std::vector<UvVertex> TarvexHelper::buildUvToVertex(const float* texCoords, size_t count) {
  std::vector<UvVertex> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    list.push_back({texCoords[2 * i], texCoords[2 * i + 1], static_cast<uint32_t>(i)});
  }
  std::stable_sort(list.begin(), list.end(), [](const UvVertex& a, const UvVertex& b) {
    return a.u != b.u ? a.u < b.u : a.v < b.v;
  });
  return list;
}

}  // namespace plimo::fx
