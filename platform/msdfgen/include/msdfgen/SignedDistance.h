// A signed distance from a point to an edge, with the tie-breaker that orders equally distant
// edges: the smaller |cos| of the angle between the edge's end direction and the point.
#pragma once

#include <cmath>

namespace msdfgen {

struct SignedDistance {
  // Farther than anything; its sign is negative (outside).
  static constexpr double kInfinite = -1e240;

  double distance = kInfinite;
  double dot = 1;

  SignedDistance() = default;
  SignedDistance(double distance, double dot) : distance(distance), dot(dot) {}
};

// Smaller absolute distance first; equal distances by the smaller dot.
inline bool operator<(const SignedDistance& a, const SignedDistance& b) {
  const double da = std::fabs(a.distance);
  const double db = std::fabs(b.distance);
  return da < db || (da == db && a.dot < b.dot);
}
inline bool operator>(const SignedDistance& a, const SignedDistance& b) { return b < a; }
inline bool operator<=(const SignedDistance& a, const SignedDistance& b) { return !(b < a); }
inline bool operator>=(const SignedDistance& a, const SignedDistance& b) { return !(a < b); }

}  // namespace msdfgen
