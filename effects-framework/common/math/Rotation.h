// Rotation routines over glm matrices (column-major, M[c][r]) and quaternions: single-axis
// rotation matrices, Euler angles of a transform, mirroring a rotation through the XY plane,
// splitting a transform into rest × rotation, and shortest-arc interpolation of two transforms.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "effects-framework/FxEngineExport.h"

namespace plimo::math {

// A transform split as transform = rest × mat4(rotation); rotation has unit length.
struct RotationDecomposition {
  glm::mat4 rest;
  glm::quat rotation;
};

// Right-handed rotations by `angle` radians about one axis.
FXENGINE_EXPORT glm::mat4 rotationX(float angle);
FXENGINE_EXPORT glm::mat4 rotationY(float angle);
FXENGINE_EXPORT glm::mat4 rotationZ(float angle);

// The angles for which M's upper 3x3 equals rotationZ(z) × rotationY(y) × rotationX(x), with y in
// [-π/2, π/2]. Requires: the first three columns have unit length.
FXENGINE_EXPORT void extractEulerAngles(const glm::mat4& m, float& x, float& y, float& z);

// M's rotation mirrored through the XY plane; M's translation and scale are dropped.
FXENGINE_EXPORT glm::mat4 mirroredRotation(const glm::mat4& m);

// A rotation within 0.00001 of the identity (w ≥ 0.99999) stays in `rest`.
FXENGINE_EXPORT RotationDecomposition decomposeRotation(const glm::mat4& m);

// Blends the rests entry by entry and the rotations along the shortest arc; t = 0 gives a,
// t = 1 gives b.
FXENGINE_EXPORT glm::mat4 interpolateTransform(const glm::mat4& a, const glm::mat4& b, float t);

}  // namespace plimo::math
