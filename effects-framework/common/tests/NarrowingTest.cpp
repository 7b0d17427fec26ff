/*
 * Pins down four narrowing conversions at the edges of their targets: double to float, double to
 * int32, and 64-bit integers to int32 by keeping the low bits or by clamping. A plain cast of an
 * out-of-range double to int32 is undefined behaviour, so saturation cannot be left to the cast.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "effects-framework/common/Narrowing.h"

namespace plimo {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargestFloat = std::numeric_limits<float>::max();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(NarrowingTest, DoublesRoundToTheNearestFloatAndSaturateToInfinity) {
  // The largest float is 0x1.fffffep127; 0x1.ffffffp127 lies exactly halfway from it to 2^128, and
  // that tie goes to infinity.
  const struct {
    double value;
    float expected;
  } cases[] = {
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {kLargestFloat, kLargestFloat},
      // Just below the halfway point to 2^128 still rounds down to the largest float.
      {0x1.fffffefffffffp127, kLargestFloat},
      {0x1.ffffffp127, kInfinity},
      {-0x1.ffffffp127, -kInfinity},
      {1e40, kInfinity},
      {-1e300, -kInfinity},
      {std::numeric_limits<double>::infinity(), kInfinity},
  };
  for (const auto& c : cases) EXPECT_EQ(narrowToFloat(c.value), c.expected) << c.value;
  // NaN equals nothing, itself included, so the table's EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(narrowToFloat(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NarrowingTest, DoublesTruncateAndSaturateAtTheThirtyTwoBitLimits) {
  // 2147483647.9 truncates to the limit itself, while 2147483648.0 is already past it; NaN becomes
  // 0.
  const struct {
    double value;
    int32_t expected;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {3e9, kMax},
      {-2147483648.9, kMin},
      {-2147483649.0, kMin},
      {-1e300, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(saturateToInt32(c.value), c.expected) << c.value;
}

TEST(NarrowingTest, SixtyFourBitIntegersKeepTheirLowBits) {
  // 2^32 + 5 loses its upper half and leaves 5; the next test clamps the same input to the
  // maximum.
  EXPECT_EQ(lowBitsToInt32((1LL << 32) + 5), 5);
  EXPECT_EQ(lowBitsToInt32(0xffffffffLL), -1);
  EXPECT_EQ(lowBitsToInt32(1LL << 31), kMin);
  EXPECT_EQ(lowBitsToInt32(-1), -1);
  EXPECT_EQ(lowBitsToInt32(std::numeric_limits<long long>::min()), 0);
}

TEST(NarrowingTest, SixtyFourBitIntegersClampToTheThirtyTwoBitLimits) {
  EXPECT_EQ(clampToInt32((1LL << 32) + 5), kMax);
  EXPECT_EQ(clampToInt32(1LL << 31), kMax);
  EXPECT_EQ(clampToInt32(kMax), kMax);
  EXPECT_EQ(clampToInt32(-5), -5);
  EXPECT_EQ(clampToInt32(kMin), kMin);
  EXPECT_EQ(clampToInt32(-(1LL << 31) - 1), kMin);
  EXPECT_EQ(clampToInt32(std::numeric_limits<long long>::min()), kMin);
}

}  // namespace
}  // namespace plimo
