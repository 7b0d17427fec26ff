// The value type of a composer port: a kind tag its users define, an element type and a
// component count, compared as a whole. Base types 0 to 2 are shader types (float, int, uint);
// 3 to 7 the reactive graph's Scalar, String, Boolean, EventQueue and TransformMatrix.
#pragma once

#include <cstdint>
#include <vector>

namespace plimo::composer {

struct PortType {
  int32_t kind;
  int32_t baseType;
  int32_t count;

  bool operator==(const PortType& other) const {
    return kind == other.kind && baseType == other.baseType && count == other.count;
  }
  bool operator!=(const PortType& other) const { return !(*this == other); }
};

namespace baseTypes {
constexpr int32_t kFloat = 0;
constexpr int32_t kInt = 1;
constexpr int32_t kUnsignedInt = 2;
constexpr int32_t kScalar = 3;
constexpr int32_t kString = 4;
constexpr int32_t kBoolean = 5;
constexpr int32_t kEventQueue = 6;
constexpr int32_t kTransformMatrix = 7;
}  // namespace baseTypes

}  // namespace plimo::composer
