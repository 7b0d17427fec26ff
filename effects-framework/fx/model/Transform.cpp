/*
 * Converts the stored double transforms to float glm matrices and back, and corrects rotations for
 * the camera in use. Transform::toMatrix and fromMatrix are counterparts: one applies scale before
 * rotation and translation, the other strips the scale so that the angles can be extracted. The
 * two facing functions treat Unspecified like Back. No state is shared, so calls may come in any
 * order.
 */
#include "effects-framework/fx/model/Transform.h"

#include <cmath>
#include <stdexcept>

#include <glm/ext/matrix_transform.hpp>

#include "effects-framework/common/math/Rotation.h"

namespace plimo::fx::model {

glm::mat4 Transform::toMatrix() const {
  glm::mat4 m(1.0f);
  m[3] = glm::vec4(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z), 1.0f);
  // glm::rotate multiplies on the right, so the translation column set above stays unturned.
  m = glm::rotate(m, static_cast<float>(rotationZ), glm::vec3(0, 0, 1));
  m = glm::rotate(m, static_cast<float>(rotationY), glm::vec3(0, 1, 0));
  m = glm::rotate(m, static_cast<float>(rotationX), glm::vec3(1, 0, 0));
  // Scaling the columns after the rotations acts along the object's own axes.
  m[0] *= static_cast<float>(scaleX);
  m[1] *= static_cast<float>(scaleY);
  m[2] *= static_cast<float>(scaleZ);
  return m;
}

Transform Transform::fromMatrix(const glm::mat4& matrix) {
  Transform result;
  const float sx = glm::length(matrix[0]);
  const float sy = glm::length(matrix[1]);
  const float sz = glm::length(matrix[2]);
  result.scaleX = sx;
  result.scaleY = sy;
  result.scaleZ = sz;
  const float w = matrix[3][3];
  result.X = matrix[3][0] / w;
  result.Y = matrix[3][1] / w;
  result.Z = matrix[3][2] / w;
  glm::mat4 r = matrix;
  // The angle extraction needs unit axes: a column (0, 2, 0, 0) has length 2 and becomes (0, 1, 0,
  // 0).
  r[0] /= sx;
  r[1] /= sy;
  r[2] /= sz;
  float x = 0, y = 0, z = 0;
  math::extractEulerAngles(r, x, y, z);
  result.rotationX = x;
  result.rotationY = y;
  result.rotationZ = z;
  return result;
}

glm::mat4 Transform2d::toMatrix() const {
  const float c = std::cos(static_cast<float>(rotation));
  const float s = std::sin(static_cast<float>(rotation));
  const float sx = static_cast<float>(scaleX);
  const float sy = static_cast<float>(scaleY);
  glm::mat4 m(1.0f);
  // With rotation pi/2 and scaleX 2 this column is about (0, 2, 0, 0): the x axis turns onto y,
  // doubled.
  m[0] = glm::vec4(c * sx, s * sx, 0, 0);
  m[1] = glm::vec4(-s * sy, c * sy, 0, 0);
  m[2] = glm::vec4(0, 0, 1, 0);
  m[3] = glm::vec4(static_cast<float>(X), static_cast<float>(Y), 0, 1);
  return m;
}

glm::mat4 cameraFacingRotation(CameraFacing facing) {
  switch (facing) {
    case CameraFacing::Unspecified:
    case CameraFacing::Back:
      return glm::mat4(1.0f);
    case CameraFacing::Front:
      return glm::rotate(glm::mat4(1.0f), static_cast<float>(M_PI), glm::vec3(0, 1, 0));
  }
  // Reached only by a number outside the three enumerators, such as 3 cast to CameraFacing.
  throw std::runtime_error("unhandled value");
}

glm::mat4 adjustRotationForFacing(CameraFacing facing, const glm::mat4& rotation) {
  switch (facing) {
    case CameraFacing::Unspecified:
    case CameraFacing::Back:
      return rotation;
    case CameraFacing::Front:
      // The front camera mirrors the view: pitch and yaw turn the other way.
      return math::mirroredRotation(rotation);
  }
  throw std::runtime_error("unhandled value");
}

}  // namespace plimo::fx::model
