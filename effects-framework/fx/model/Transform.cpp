#include "effects-framework/fx/model/Transform.h"

#include <cmath>
#include <glm/ext/matrix_transform.hpp>
#include <stdexcept>

namespace plimo::fx::model {

namespace {

struct EulerZyx {
  float z;
  float y;
  float x;
};

EulerZyx extractEulerZyx(const glm::mat4& r) {
  EulerZyx angles{};
  angles.z = std::atan2(r[0][1], r[0][0]);
  angles.y = std::atan2(-r[0][2], std::sqrt(r[1][2] * r[1][2] + r[2][2] * r[2][2]));
  const float s = std::sin(angles.z);
  const float c = std::cos(angles.z);
  angles.x = std::atan2(s * r[2][0] - c * r[2][1], c * r[1][1] - s * r[1][0]);
  return angles;
}

glm::mat4 rotateZyx(float z, float y, float x) {
  glm::mat4 m(1.0f);
  m = glm::rotate(m, z, glm::vec3(0, 0, 1));
  m = glm::rotate(m, y, glm::vec3(0, 1, 0));
  m = glm::rotate(m, x, glm::vec3(1, 0, 0));
  return m;
}

}  // namespace

glm::mat4 Transform::toMatrix() const {
  glm::mat4 m(1.0f);
  m[3] = glm::vec4(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z), 1.0f);
  m = glm::rotate(m, static_cast<float>(rotationZ), glm::vec3(0, 0, 1));
  m = glm::rotate(m, static_cast<float>(rotationY), glm::vec3(0, 1, 0));
  m = glm::rotate(m, static_cast<float>(rotationX), glm::vec3(1, 0, 0));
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
  r[0] /= sx;
  r[1] /= sy;
  r[2] /= sz;
  const EulerZyx angles = extractEulerZyx(r);
  result.rotationX = angles.x;
  result.rotationY = angles.y;
  result.rotationZ = angles.z;
  return result;
}

glm::mat4 Transform2d::toMatrix() const {
  const float c = std::cos(static_cast<float>(rotation));
  const float s = std::sin(static_cast<float>(rotation));
  const float sx = static_cast<float>(scaleX);
  const float sy = static_cast<float>(scaleY);
  glm::mat4 m(1.0f);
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
  throw std::runtime_error("unhandled value");
}

glm::mat4 adjustRotationForFacing(CameraFacing facing, const glm::mat4& rotation) {
  switch (facing) {
    case CameraFacing::Unspecified:
    case CameraFacing::Back:
      return rotation;
    case CameraFacing::Front: {
      // The front camera mirrors the view: pitch and yaw turn the other way.
      const EulerZyx angles = extractEulerZyx(rotation);
      return rotateZyx(angles.z, -angles.y, -angles.x);
    }
  }
  throw std::runtime_error("unhandled value");
}

}  // namespace plimo::fx::model
