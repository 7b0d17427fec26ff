#include "effects-framework/common/Narrowing.h"

#include <cmath>
#include <limits>

namespace plimo {
namespace {

// Halfway between the largest float and 2^128: from here on, rounding to nearest gives infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;
constexpr double kInt32Limit = 2147483648.0;
constexpr double kUint32Limit = 4294967296.0;
constexpr double kInt64Limit = 9223372036854775808.0;

}  // namespace

float narrowToFloat(double value) {
  if (std::fabs(value) >= kFloatOverflow) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

int32_t saturateToInt32(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated >= kInt32Limit) return std::numeric_limits<int32_t>::max();
  if (truncated < -kInt32Limit) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(truncated);
}

uint32_t saturateToUint32(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated >= kUint32Limit) return std::numeric_limits<uint32_t>::max();
  if (truncated <= 0) return 0;
  return static_cast<uint32_t>(truncated);
}

int64_t saturateToInt64(double value) {
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  if (truncated >= kInt64Limit) return std::numeric_limits<int64_t>::max();
  if (truncated < -kInt64Limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(truncated);
}

int32_t lowBitsToInt32(long long value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

int32_t clampToInt32(long long value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace plimo
