/*
 * Checks the conversion between transform fields and glm matrices in both directions, and the
 * rotation corrections chosen by camera facing. Matrices built from known fields are compared with
 * hand-worked entries, and one is fed back through fromMatrix to recover the fields it came from.
 * glm indexes the column first, so m[3] is the translation column and m[0][1] is column 0, row 1.
 * Angles are in radians.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/Transform.h"

namespace plimo::fx::model {
namespace {

// With a tolerance of 0 every entry must compare equal, though -0 still matches 0 because only the
// absolute difference is tested.
void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
    }
  }
}

TEST(Transform, DefaultIsIdentityAndRotationZTurnsXOntoY) {
  expectMatrixNear(Transform().toMatrix(), glm::mat4(1.0f), 0);
  Transform t;
  t.rotationZ = M_PI / 2;
  const glm::mat4 m = t.toMatrix();
  // The cosine of a rounded pi / 2 is not exactly 0, so these entries need a small tolerance.
  EXPECT_NEAR(m[0][0], 0, 1e-7);
  EXPECT_NEAR(m[0][1], 1, 1e-7);
  EXPECT_NEAR(m[1][0], -1, 1e-7);
}

TEST(Transform, ComposesTranslationRotationsAndScaleInOrder) {
  // The fields are position (1, -2, 3), scales (2, 3, 4), then rotations about X, Y and Z (0.3,
  // -0.4, 0.7).
  Transform t{1, -2, 3, 2, 3, 4, 0.3, -0.4, 0.7};
  const glm::mat4 m = t.toMatrix();
  // Column 3 keeps the position; the rotation part is Rz * Ry * Rx times the scales.
  EXPECT_FLOAT_EQ(m[3][0], 1);
  EXPECT_FLOAT_EQ(m[3][1], -2);
  EXPECT_FLOAT_EQ(m[3][2], 3);
  EXPECT_FLOAT_EQ(m[3][3], 1);
  const float cz = std::cos(0.7f), sz = std::sin(0.7f), cy = std::cos(-0.4f), sy = std::sin(-0.4f);
  // First column of Rz*Ry*Rx is (cz*cy, sz*cy, -sy), scaled by scaleX.
  EXPECT_NEAR(m[0][0], 2 * cz * cy, 1e-5);
  EXPECT_NEAR(m[0][1], 2 * sz * cy, 1e-5);
  EXPECT_NEAR(m[0][2], -2 * sy, 1e-5);
  // Rotation preserves length, so the lengths of columns 1 and 2 are the Y and Z scales alone.
  EXPECT_NEAR(glm::length(m[1]), 3, 1e-5);
  EXPECT_NEAR(glm::length(m[2]), 4, 1e-5);

  const Transform back = Transform::fromMatrix(m);
  EXPECT_NEAR(back.X, 1, 1e-6);
  EXPECT_NEAR(back.Y, -2, 1e-6);
  EXPECT_NEAR(back.Z, 3, 1e-6);
  EXPECT_NEAR(back.scaleX, 2, 1e-5);
  EXPECT_NEAR(back.scaleY, 3, 1e-5);
  EXPECT_NEAR(back.scaleZ, 4, 1e-5);
  EXPECT_NEAR(back.rotationX, 0.3, 1e-5);
  EXPECT_NEAR(back.rotationY, -0.4, 1e-5);
  EXPECT_NEAR(back.rotationZ, 0.7, 1e-5);
}

TEST(Transform, FromMatrixScalesAndHomogeneousPosition) {
  glm::mat4 m(1.0f);
  m[0][0] = 2;
  m[1][1] = 3;
  m[2][2] = 4;
  Transform t = Transform::fromMatrix(m);
  EXPECT_DOUBLE_EQ(t.scaleX, 2);
  EXPECT_DOUBLE_EQ(t.scaleY, 3);
  EXPECT_DOUBLE_EQ(t.scaleZ, 4);
  EXPECT_DOUBLE_EQ(t.rotationX, 0);
  EXPECT_DOUBLE_EQ(t.rotationY, 0);
  EXPECT_DOUBLE_EQ(t.rotationZ, 0);
  // The position is divided by w: (4, 6, 8) with w = 2 gives (2, 3, 4).
  m[3] = glm::vec4(4, 6, 8, 2);
  t = Transform::fromMatrix(m);
  EXPECT_DOUBLE_EQ(t.X, 2);
  EXPECT_DOUBLE_EQ(t.Y, 3);
  EXPECT_DOUBLE_EQ(t.Z, 4);
}

TEST(Transform2d, BuildsScaledRotationAndTranslation) {
  Transform2d t{5, -1, 2, 3, 0.5};
  const glm::mat4 m = t.toMatrix();
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // The tolerance of 0 ties toMatrix to this float arithmetic; taking the sine and cosine in
  // double could change the last bit and fail here.
  expectMatrixNear(m,
                   glm::mat4(glm::vec4(c * 2, s * 2, 0, 0), glm::vec4(-s * 3, c * 3, 0, 0),
                             glm::vec4(0, 0, 1, 0), glm::vec4(5, -1, 0, 1)),
                   0);
}

TEST(CameraFacing, CorrectionsPerFacing) {
  expectMatrixNear(cameraFacingRotation(CameraFacing::Unspecified), glm::mat4(1.0f), 0);
  expectMatrixNear(cameraFacingRotation(CameraFacing::Back), glm::mat4(1.0f), 0);
  const glm::mat4 front = cameraFacingRotation(CameraFacing::Front);
  // A half turn about Y negates x and z. The 8.742278e-08 is the residue of sin(pi) in float, and
  // the 1e-12 tolerance is tight enough to require it.
  expectMatrixNear(front,
                   glm::mat4(glm::vec4(-1, 0, 8.742278e-08f, 0), glm::vec4(0, 1, 0, 0),
                             glm::vec4(-8.742278e-08f, 0, -1, 0), glm::vec4(0, 0, 0, 1)),
                   1e-12f);

  Transform rotation{0, 0, 0, 1, 1, 1, 0.2, 0.3, 0.4};
  const glm::mat4 r = rotation.toMatrix();
  expectMatrixNear(adjustRotationForFacing(CameraFacing::Back, r), r, 0);
  // For the front camera, the rotations about X and Y change sign and the one about Z stays: (0.2,
  // 0.3, 0.4) becomes (-0.2, -0.3, 0.4).
  Transform mirrored{0, 0, 0, 1, 1, 1, -0.2, -0.3, 0.4};
  expectMatrixNear(adjustRotationForFacing(CameraFacing::Front, r), mirrored.toMatrix(), 1e-5f);

  // Values that match no handled facing must throw, not fall back to the identity; ADD_FAILURE is
  // reached only if the call returns.
  for (int bad : {3, -1}) {
    try {
      cameraFacingRotation(static_cast<CameraFacing>(bad));
      ADD_FAILURE();
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "unhandled value");
    }
    EXPECT_THROW(adjustRotationForFacing(static_cast<CameraFacing>(bad), r), std::runtime_error);
  }
}

}  // namespace
}  // namespace plimo::fx::model
