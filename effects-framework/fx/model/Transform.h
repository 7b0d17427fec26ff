// The local transforms of scene objects (nine doubles) and planar objects (five doubles), their
// conversion to and from glm 4x4 column-major matrices, and the camera-facing corrections that
// turn the front camera's mirrored view into the rotations the scene expects.
#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::model {

struct FXENGINE_EXPORT Transform {
  double X = 0;
  double Y = 0;
  double Z = 0;
  double scaleX = 1;
  double scaleY = 1;
  double scaleZ = 1;
  double rotationX = 0;
  double rotationY = 0;
  double rotationZ = 0;

  // T(X, Y, Z) · Rz · Ry · Rx · S, computed in float.
  glm::mat4 toMatrix() const;
  // Scales from the column lengths, position divided by m[3][3], Z-Y-X Euler angles.
  static Transform fromMatrix(const glm::mat4& matrix);

  bool operator==(const Transform& other) const {
    return X == other.X && Y == other.Y && Z == other.Z && scaleX == other.scaleX &&
           scaleY == other.scaleY && scaleZ == other.scaleZ && rotationX == other.rotationX &&
           rotationY == other.rotationY && rotationZ == other.rotationZ;
  }
  bool operator!=(const Transform& other) const { return !(*this == other); }
};

struct FXENGINE_EXPORT Transform2d {
  double X = 0;
  double Y = 0;
  double scaleX = 1;
  double scaleY = 1;
  double rotation = 0;

  // T(X, Y, 0) · Rz(rotation) · S(scaleX, scaleY, 1).
  glm::mat4 toMatrix() const;

  bool operator==(const Transform2d& other) const {
    return X == other.X && Y == other.Y && scaleX == other.scaleX && scaleY == other.scaleY &&
           rotation == other.rotation;
  }
  bool operator!=(const Transform2d& other) const { return !(*this == other); }
};

// As the camera-facing provider reports it; also selects the Visibility flag.
enum class CameraFacing : int32_t { Unspecified = 0, Front = 1, Back = 2 };

// Identity for unspecified and back, a rotation by pi about y for front; any other value throws
// std::runtime_error "unhandled value".
FXENGINE_EXPORT glm::mat4 cameraFacingRotation(CameraFacing facing);
// The device rotation as seen with the camera of that facing; same failure.
FXENGINE_EXPORT glm::mat4 adjustRotationForFacing(CameraFacing facing, const glm::mat4& rotation);

}  // namespace plimo::fx::model
