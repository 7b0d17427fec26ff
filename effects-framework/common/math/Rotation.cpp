/*
 * Builds single-axis rotations, reads Euler angles back from a matrix, and splits and blends
 * transforms through quaternions. mirroredRotation extracts the angles and rebuilds the rotation
 * with two of them negated. interpolateTransform splits both inputs with decomposeRotation, blends
 * the rests and the rotations separately, and multiplies the results together again.
 */
#include "effects-framework/common/math/Rotation.h"

#include <cmath>

namespace plimo::math {
namespace {

// Rotations this close to the identity are not split off.
constexpr float kIdentityW = 0.99999f;
// Above this dot product two rotations are blended linearly (glm's slerp threshold).
constexpr float kLinearBlendDot = 1.0f - 1.1920928955078125e-07f;

// glm's quat_cast candidate order: w, x, y, z; a tie keeps the earlier one.
glm::quat quaternionOf(const glm::mat3& r) {
  // For a unit quaternion each sum is four times the square of one component, minus 1. A half turn
  // about x has the diagonal (1, -1, -1), so fourW is -1 and fourX is 3, which gives x = 1.
  const float fourW = r[0][0] + r[1][1] + r[2][2];
  const float fourX = r[0][0] - r[1][1] - r[2][2];
  const float fourY = r[1][1] - r[0][0] - r[2][2];
  const float fourZ = r[2][2] - r[0][0] - r[1][1];
  int biggestIndex = 0;
  float biggestCandidate = fourW;
  if (fourX > biggestCandidate) {
    biggestCandidate = fourX;
    biggestIndex = 1;
  }
  if (fourY > biggestCandidate) {
    biggestCandidate = fourY;
    biggestIndex = 2;
  }
  if (fourZ > biggestCandidate) {
    biggestCandidate = fourZ;
    biggestIndex = 3;
  }
  // The largest component of a unit quaternion is at least 0.5, so dividing by it is well
  // conditioned.
  const float biggest = std::sqrt(biggestCandidate + 1.0f) * 0.5f;
  const float mult = 0.25f / biggest;
  glm::quat q;
  switch (biggestIndex) {
    case 0:
      q.x = (r[1][2] - r[2][1]) * mult;
      q.y = (r[2][0] - r[0][2]) * mult;
      q.z = (r[0][1] - r[1][0]) * mult;
      q.w = biggest;
      break;
    case 1:
      q.x = biggest;
      q.y = (r[0][1] + r[1][0]) * mult;
      q.z = (r[2][0] + r[0][2]) * mult;
      q.w = (r[1][2] - r[2][1]) * mult;
      break;
    case 2:
      q.x = (r[0][1] + r[1][0]) * mult;
      q.y = biggest;
      q.z = (r[1][2] + r[2][1]) * mult;
      q.w = (r[2][0] - r[0][2]) * mult;
      break;
    default:
      q.x = (r[2][0] + r[0][2]) * mult;
      q.y = (r[1][2] + r[2][1]) * mult;
      q.z = biggest;
      q.w = (r[0][1] - r[1][0]) * mult;
      break;
  }
  return q;
}

glm::quat identityQuat() { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }

// glm's slerp: shortest arc, linear blend when the rotations nearly agree.
glm::quat slerp(const glm::quat& a, glm::quat b, float t) {
  float d = glm::dot(a, b);
  if (d < 0.0f) {
    // q and -q are the same rotation; flipping one takes the shorter way round.
    b = -b;
    d = -d;
  }
  // Near d = 1 the sine of theta goes to 0 and the division below would break down; rounding can
  // even push d above 1, where acos gives NaN.
  if (d > kLinearBlendDot) {
    return glm::quat(a.w + t * (b.w - a.w), a.x + t * (b.x - a.x), a.y + t * (b.y - a.y),
                     a.z + t * (b.z - a.z));
  }
  const float theta = std::acos(d);
  return (std::sin((1.0f - t) * theta) * a + std::sin(t * theta) * b) / std::sin(theta);
}

}  // namespace

glm::mat4 rotationX(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  glm::mat4 m(1.0f);
  m[1][1] = c;
  m[1][2] = s;
  m[2][1] = -s;
  m[2][2] = c;
  return m;
}

glm::mat4 rotationY(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  glm::mat4 m(1.0f);
  m[0][0] = c;
  // The signs are swapped compared with the other two axes: a right-handed quarter turn about y
  // takes +x to -z.
  m[0][2] = -s;
  m[2][0] = s;
  m[2][2] = c;
  return m;
}

glm::mat4 rotationZ(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  glm::mat4 m(1.0f);
  m[0][0] = c;
  m[0][1] = s;
  m[1][0] = -s;
  m[1][1] = c;
  return m;
}

void extractEulerAngles(const glm::mat4& m, float& x, float& y, float& z) {
  z = static_cast<float>(std::atan2(double{m[0][1]}, double{m[0][0]}));
  // A square root is never negative, which keeps y within a quarter turn of zero.
  const float cosY = std::sqrt(m[1][2] * m[1][2] + m[2][2] * m[2][2]);
  y = static_cast<float>(std::atan2(-double{m[0][2]}, double{cosY}));
  // Undoing the z turn leaves plain sin x and cos x without a factor of cos y, so x stays defined
  // even when y is a quarter turn.
  const float s = std::sin(z);
  const float c = std::cos(z);
  x = static_cast<float>(
      std::atan2(double{s * m[2][0] - c * m[2][1]}, double{c * m[1][1] - s * m[1][0]}));
}

glm::mat4 mirroredRotation(const glm::mat4& m) {
  float x, y, z;
  extractEulerAngles(m, x, y, z);
  return rotationZ(z) * rotationY(-y) * rotationX(-x);
}

RotationDecomposition decomposeRotation(const glm::mat4& m) {
  const RotationDecomposition unchanged{m, identityQuat()};
  glm::mat3 r;
  for (int column = 0; column < 3; ++column) {
    const glm::vec3 axis(m[column]);
    const float length = glm::length(axis);
    // A degenerate transform has no rotation to split off.
    if (!(length > 0.0f)) return unchanged;
    // Scale is removed from the copy only; it stays in m and so ends up in the rest.
    r[column] = axis * (1.0f / length);
  }
  const glm::quat q = quaternionOf(r);
  const float length = glm::length(q);
  // The negated comparison also catches a NaN length.
  if (!(length > 0.0f)) return unchanged;
  const glm::quat rotation = q / length;
  // w is the cosine of half the angle, so the cut-off is a turn of about half a degree.
  if (rotation.w >= kIdentityW) return unchanged;
  // The conjugate inverts a rotation only at unit length, hence the division above.
  return {m * glm::mat4_cast(glm::conjugate(rotation)), rotation};
}

glm::mat4 interpolateTransform(const glm::mat4& a, const glm::mat4& b, float t) {
  const RotationDecomposition first = decomposeRotation(a);
  const RotationDecomposition second = decomposeRotation(b);
  glm::mat4 rest;
  for (int column = 0; column < 4; ++column) {
    // Column 3 is the input's own translation, so positions move in a straight line: from x = 0 to
    // x = 10, t = 0.25 gives 2.5.
    rest[column] = (1.0f - t) * first.rest[column] + t * second.rest[column];
  }
  return rest * glm::mat4_cast(slerp(first.rotation, second.rotation, t));
}

}  // namespace plimo::math
