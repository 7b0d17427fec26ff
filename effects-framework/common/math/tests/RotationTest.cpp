/*
 * Checks the rotation helpers against GLM as the reference: single-axis matrices, Euler angle
 * extraction, mirroring in Z, splitting a rotation off a matrix, and interpolation between
 * transforms. Each test builds its input from known angles, calls a helper and compares the result
 * with GLM's own or with a product that must rebuild the input. The comparison helpers take an
 * absolute tolerance, and where a result must be exact the tests use EXPECT_EQ instead. The tests
 * share only a constant angle table, so they can run in any order.
 */
#include <random>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include "effects-framework/common/math/Rotation.h"

namespace plimo::math {
namespace {

void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
    }
  }
}

// Leaves out the fourth column and row, so a translation in either matrix goes unnoticed.
void expectUpper3x3Near(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
    }
  }
}

// Quaternions q and -q are the same rotation.
void expectSameRotation(const glm::quat& actual, const glm::quat& expected) {
  // For unit quaternions the absolute dot product is the cosine of half the angle between the
  // rotations. It is flat near 1: a tolerance of 1e-5 still accepts about 0.009 radians of
  // difference.
  EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f);
}

const float kAngles[] = {0.0f, 0.3f, -0.7f, 1.2f, 2.9f, -3.1f, 1.5f};

TEST(RotationTest, AxisRotationsMatchGlm) {
  for (float angle : kAngles) {
    EXPECT_EQ(rotationX(angle), glm::eulerAngleX(angle)) << angle;
    EXPECT_EQ(rotationY(angle), glm::eulerAngleY(angle)) << angle;
    EXPECT_EQ(rotationZ(angle), glm::eulerAngleZ(angle)) << angle;
    expectMatrixNear(rotationZ(angle), glm::rotate(glm::mat4(1.0f), angle, {0, 0, 1}), 1e-6f);
  }
}

TEST(RotationTest, ExtractEulerAnglesAgreesWithGlm) {
  float x, y, z;
  // The rightmost factor acts first, so this turns about X, then Y, then Z, the same order as
  // eulerAngleZYX.
  extractEulerAngles(rotationZ(0.5f) * rotationY(-0.3f) * rotationX(1.2f), x, y, z);
  EXPECT_NEAR(x, 1.2f, 1e-5f);
  EXPECT_NEAR(y, -0.3f, 1e-5f);
  EXPECT_NEAR(z, 0.5f, 1e-5f);

  std::mt19937 random(7);
  // The ranges stay inside ±pi for X and Z and ±pi/2 for Y. Beyond them another angle triple gives
  // the same matrix, and comparing angles one by one would fail.
  std::uniform_real_distribution<float> turn(-3.1f, 3.1f);
  std::uniform_real_distribution<float> tilt(-1.5f, 1.5f);
  for (int i = 0; i < 200; ++i) {
    const glm::mat4 m = glm::eulerAngleZYX(turn(random), tilt(random), turn(random));
    float glmZ, glmY, glmX;
    glm::extractEulerAngleZYX(m, glmZ, glmY, glmX);
    extractEulerAngles(m, x, y, z);
    EXPECT_NEAR(x, glmX, 1e-4f);
    EXPECT_NEAR(y, glmY, 1e-4f);
    EXPECT_NEAR(z, glmZ, 1e-4f);
    expectUpper3x3Near(rotationZ(z) * rotationY(y) * rotationX(x), m, 1e-5f);
  }
}

TEST(RotationTest, MirroredRotationConjugatesWithTheZFlip) {
  // The flip is its own inverse, so flip * R * flip is a rotation again: entries with exactly one
  // Z index change sign and the others stay.
  const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
  for (float a : kAngles) {
    const glm::mat4 rotation = glm::eulerAngleZYX(a, a * 0.4f, -a);
    expectUpper3x3Near(mirroredRotation(rotation), flip * rotation * flip, 1e-5f);
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(3, 4, 5)) * rotation;
    const glm::mat4 mirrored = mirroredRotation(moved);
    EXPECT_EQ(glm::vec4(mirrored[3]), glm::vec4(0, 0, 0, 1));
    expectUpper3x3Near(mirrored, flip * rotation * flip, 1e-5f);
  }
}

TEST(RotationTest, DecomposeRotationAgreesWithGlmQuatCast) {
  for (float a : kAngles) {
    // A zero angle gives the identity rotation, which the next test covers.
    if (a == 0.0f) continue;
    const glm::mat4 rotation = glm::eulerAngleZYX(a, -a * 0.3f, a * 0.6f);
    // The scale must be uniform: only then does it commute with the rotation, so that the rest is
    // exactly translation times scale.
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) * rotation *
                        glm::scale(glm::mat4(1.0f), glm::vec3(2.5f));
    const RotationDecomposition split = decomposeRotation(m);
    expectSameRotation(split.rotation, glm::normalize(glm::quat_cast(glm::mat3(rotation))));
    EXPECT_NEAR(glm::length(split.rotation), 1.0f, 1e-6f);
    expectMatrixNear(split.rest * glm::mat4_cast(split.rotation), m, 1e-5f);
    expectMatrixNear(split.rest,
                     glm::translate(glm::mat4(1.0f), glm::vec3(1, -2, 3)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(2.5f)),
                     1e-5f);
  }
}

TEST(RotationTest, DecomposeRotationKeepsNearIdentityInTheRest) {
  struct Case {
    const char* name;
    glm::mat4 m;
  };
  // A zero column has no direction to normalise. Each case must come back bit for bit as the rest,
  // with the identity as its rotation.
  const Case cases[] = {
      {"uniform scale", glm::scale(glm::mat4(1.0f), glm::vec3(3.0f))},
      {"tiny rotation", rotationY(0.001f)},
      {"zero column", rotationZ(1.0f) * glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 1.0f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RotationDecomposition split = decomposeRotation(c.m);
    EXPECT_EQ(split.rest, c.m);
    EXPECT_EQ(split.rotation, glm::quat(1, 0, 0, 0));
  }
}

TEST(RotationTest, InterpolateTransformFollowsGlmSlerp) {
  expectMatrixNear(interpolateTransform(rotationZ(0.1f), rotationZ(-0.1f), 0.5f), glm::mat4(1.0f),
                   1e-6f);

  const glm::mat4 a = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)) * rotationX(0.8f);
  const glm::mat4 b =
      glm::translate(glm::mat4(1.0f), glm::vec3(0, 4, 0)) * glm::eulerAngleZYX(2.0f, 0.5f, -1.0f);
  expectMatrixNear(interpolateTransform(a, b, 0.0f), a, 1e-5f);
  expectMatrixNear(interpolateTransform(a, b, 1.0f), b, 1e-5f);
  const glm::quat qa = glm::quat_cast(glm::mat3(rotationX(0.8f)));
  const glm::quat qb = glm::quat_cast(glm::mat3(glm::eulerAngleZYX(2.0f, 0.5f, -1.0f)));
  for (float t : {0.25f, 0.5f, 0.9f}) {
    // The translation is blended linearly: t = 0.25 gives (0.75, 1, 0).
    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(1 - t, 4 * t, 0)) *
                               glm::mat4_cast(glm::slerp(qa, qb, t));
    expectMatrixNear(interpolateTransform(a, b, t), expected, 1e-5f);
  }
}

TEST(RotationTest, InterpolateTransformTakesTheShorterArc) {
  // The decomposed quaternions of these two rotations have a negative dot product.
  const glm::mat4 a = rotationZ(glm::radians(100.0f));
  const glm::mat4 b = rotationX(glm::radians(-100.0f));
  const glm::quat qa = decomposeRotation(a).rotation;
  const glm::quat qb = decomposeRotation(b).rotation;
  // With a positive dot product the arc test below would pass without any sign handling.
  ASSERT_LT(glm::dot(qa, qb), 0.0f);
  const glm::mat4 middle = interpolateTransform(a, b, 0.5f);
  expectMatrixNear(middle, glm::mat4_cast(glm::slerp(qa, qb, 0.5f)), 1e-5f);
  // The dot product has magnitude cos²(50°), about 0.413, so the shorter arc is about 131 degrees
  // and the middle must lie about 66 degrees from either end.
  const float shortestArc = 2.0f * std::acos(std::abs(glm::dot(qa, qb)));
  const glm::quat qm = glm::quat_cast(glm::mat3(middle));
  EXPECT_NEAR(2.0f * std::acos(std::abs(glm::dot(qa, qm))), shortestArc / 2, 1e-4f);
}

}  // namespace
}  // namespace plimo::math
