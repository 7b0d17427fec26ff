/*
 * Lists the eight corners of a 3-D box and maps them through a matrix in the same order.
 */
#include "effects-framework/common/math/Box.h"

namespace plimo::math {

std::vector<glm::vec3> Box3::corners() const {
  return {
      {min.x, min.y, min.z}, {min.x, min.y, max.z}, {min.x, max.y, max.z}, {min.x, max.y, min.z},
      {max.x, max.y, max.z}, {max.x, max.y, min.z}, {max.x, min.y, min.z}, {max.x, min.y, max.z},
  };
}

std::vector<glm::vec3> Box3::transformedCorners(glm::mat4 transform) const {
  std::vector<glm::vec3> points = corners();
  for (glm::vec3& point : points) {
    // With w = 1 the translation column takes effect.
    point = glm::vec3(transform * glm::vec4(point, 1.0f));
  }
  return points;
}

}  // namespace plimo::math
