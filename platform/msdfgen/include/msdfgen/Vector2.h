// Plane vectors and points in outline units, double precision, with the few products the
// distance computations need.
#pragma once

#include <cmath>

namespace msdfgen {

struct Vector2 {
  double x = 0;
  double y = 0;

  Vector2() = default;
  Vector2(double x, double y) : x(x), y(y) {}
  explicit Vector2(double both) : x(both), y(both) {}

  double length() const { return std::sqrt(x * x + y * y); }
  double squaredLength() const { return x * x + y * y; }
  // The zero vector stays zero.
  Vector2 normalize() const {
    const double len = length();
    return len == 0 ? Vector2(0, 0) : Vector2(x / len, y / len);
  }
  // Unit vector at a right angle: counter-clockwise for polarity true, clockwise otherwise.
  Vector2 orthonormal(bool polarity) const {
    const double len = length();
    if (len == 0) return polarity ? Vector2(0, 1) : Vector2(0, -1);
    return polarity ? Vector2(-y / len, x / len) : Vector2(y / len, -x / len);
  }

  Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  Vector2 operator-() const { return {-x, -y}; }
  Vector2 operator*(double s) const { return {x * s, y * s}; }
  Vector2 operator*(const Vector2& o) const { return {x * o.x, y * o.y}; }
  Vector2 operator/(const Vector2& o) const { return {x / o.x, y / o.y}; }
  Vector2 operator/(double s) const { return {x / s, y / s}; }
  bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vector2& o) const { return !(*this == o); }
};

using Point2 = Vector2;

inline Vector2 operator*(double s, const Vector2& v) { return v * s; }
inline double dotProduct(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
// Positive when b turns counter-clockwise from a.
inline double crossProduct(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }
inline Vector2 mix(const Vector2& a, const Vector2& b, double t) { return a + (b - a) * t; }
inline int nonZeroSign(double v) { return v > 0 ? 1 : -1; }

}  // namespace msdfgen
