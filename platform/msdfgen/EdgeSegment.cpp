#include "msdfgen/EdgeSegment.h"

#include <algorithm>
#include <cmath>

namespace msdfgen {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Starting parameters of the cubic nearest-point search, and Newton steps from each.
constexpr int kCubicSearchStarts = 4;
constexpr int kCubicSearchSteps = 4;

// Real roots of a x² + b x + c; a (near) zero leading term solves the linear equation.
int solveQuadratic(double x[2], double a, double b, double c) {
  if (a == 0 || std::fabs(b) > 1e12 * std::fabs(a)) {
    if (b == 0) return 0;
    x[0] = -c / b;
    return 1;
  }
  double discriminant = b * b - 4 * a * c;
  if (discriminant > 0) {
    discriminant = std::sqrt(discriminant);
    x[0] = (-b + discriminant) / (2 * a);
    x[1] = (-b - discriminant) / (2 * a);
    return 2;
  }
  if (discriminant == 0) {
    x[0] = -b / (2 * a);
    return 1;
  }
  return 0;
}

// Real roots of x³ + a x² + b x + c (Cardano, trigonometric form for three roots).
int solveNormedCubic(double x[3], double a, double b, double c) {
  const double a2 = a * a;
  double q = (a2 - 3 * b) / 9;
  const double r = (a * (2 * a2 - 9 * b) + 27 * c) / 54;
  const double r2 = r * r;
  const double q3 = q * q * q;
  const double shift = a / 3;
  if (r2 < q3) {
    const double angle = std::acos(std::clamp(r / std::sqrt(q3), -1.0, 1.0));
    q = -2 * std::sqrt(q);
    x[0] = q * std::cos(angle / 3) - shift;
    x[1] = q * std::cos((angle + 2 * kPi) / 3) - shift;
    x[2] = q * std::cos((angle - 2 * kPi) / 3) - shift;
    return 3;
  }
  const double u = (r < 0 ? 1 : -1) * std::cbrt(std::fabs(r) + std::sqrt(r2 - q3));
  const double v = u == 0 ? 0 : q / u;
  x[0] = (u + v) - shift;
  if (u == v || std::fabs(u - v) < 1e-12 * std::fabs(u + v)) {
    x[1] = -0.5 * (u + v) - shift;
    return 2;
  }
  return 1;
}

int solveCubic(double x[3], double a, double b, double c, double d) {
  if (a != 0) {
    const double normed = b / a;
    // A tiny leading term makes the cubic numerically a quadratic.
    if (std::fabs(normed) < 1e6) return solveNormedCubic(x, normed, c / a, d / a);
  }
  return solveQuadratic(x, b, c, d);
}

void include(Point2 p, double& left, double& bottom, double& right, double& top) {
  left = std::min(left, p.x);
  bottom = std::min(bottom, p.y);
  right = std::max(right, p.x);
  top = std::max(top, p.y);
}

// The distance to the nearer end point, the segment's parameter past that end, and the end's
// tie-breaker; the starting candidate of every curve's nearest-point search.
struct Nearest {
  double distance;
  double param;
};

Nearest nearerEnd(const EdgeSegment& edge, Point2 origin) {
  const Vector2 startDir = edge.direction(0);
  const Vector2 toStart = edge.point(0) - origin;
  Nearest best{nonZeroSign(crossProduct(startDir, toStart)) * toStart.length(),
               -dotProduct(toStart, startDir) / dotProduct(startDir, startDir)};
  const Vector2 endDir = edge.direction(1);
  const Vector2 toEnd = edge.point(1) - origin;
  const double endDistance = toEnd.length();
  if (endDistance < std::fabs(best.distance)) {
    best = {nonZeroSign(crossProduct(endDir, toEnd)) * endDistance,
            1 - dotProduct(toEnd, endDir) / dotProduct(endDir, endDir)};
  }
  return best;
}

SignedDistance finish(const EdgeSegment& edge, Point2 origin, const Nearest& nearest,
                      double& param) {
  param = nearest.param;
  if (param >= 0 && param <= 1) return {nearest.distance, 0};
  const double t = param < 0.5 ? 0 : 1;
  const double dot =
      std::fabs(dotProduct(edge.direction(t).normalize(), (edge.point(t) - origin).normalize()));
  return {nearest.distance, dot};
}

}  // namespace

EdgeSegment::~EdgeSegment() = default;

void EdgeSegment::distanceToPseudoDistance(SignedDistance& distance, Point2 origin,
                                           double param) const {
  if (param < 0) {
    const Vector2 dir = direction(0).normalize();
    const Vector2 fromStart = origin - point(0);
    if (dotProduct(fromStart, dir) < 0) {
      const double pseudo = crossProduct(fromStart, dir);
      if (std::fabs(pseudo) <= std::fabs(distance.distance)) distance = {pseudo, 0};
    }
  } else if (param > 1) {
    const Vector2 dir = direction(1).normalize();
    const Vector2 fromEnd = origin - point(1);
    if (dotProduct(fromEnd, dir) > 0) {
      const double pseudo = crossProduct(fromEnd, dir);
      if (std::fabs(pseudo) <= std::fabs(distance.distance)) distance = {pseudo, 0};
    }
  }
}

LinearSegment::LinearSegment(Point2 p0, Point2 p1, EdgeColor edgeColor)
    : EdgeSegment(edgeColor), p{p0, p1} {}

std::unique_ptr<EdgeSegment> LinearSegment::clone() const {
  return std::make_unique<LinearSegment>(p[0], p[1], color);
}

Point2 LinearSegment::point(double t) const { return mix(p[0], p[1], t); }

Vector2 LinearSegment::direction(double) const { return p[1] - p[0]; }

SignedDistance LinearSegment::signedDistance(Point2 origin, double& param) const {
  const Vector2 fromStart = origin - p[0];
  const Vector2 along = p[1] - p[0];
  const double squared = dotProduct(along, along);
  param = squared == 0 ? 0 : dotProduct(fromStart, along) / squared;
  const Vector2 toEnd = (param > 0.5 ? p[1] : p[0]) - origin;
  const double endDistance = toEnd.length();
  if (param > 0 && param < 1) {
    const double ortho = dotProduct(along.orthonormal(false), fromStart);
    if (std::fabs(ortho) < endDistance) return {ortho, 0};
  }
  return {nonZeroSign(crossProduct(fromStart, along)) * endDistance,
          std::fabs(dotProduct(along.normalize(), toEnd.normalize()))};
}

void LinearSegment::bound(double& left, double& bottom, double& right, double& top) const {
  include(p[0], left, bottom, right, top);
  include(p[1], left, bottom, right, top);
}

void LinearSegment::splitInThirds(std::unique_ptr<EdgeSegment>& part1,
                                  std::unique_ptr<EdgeSegment>& part2,
                                  std::unique_ptr<EdgeSegment>& part3) const {
  part1 = std::make_unique<LinearSegment>(p[0], point(1.0 / 3), color);
  part2 = std::make_unique<LinearSegment>(point(1.0 / 3), point(2.0 / 3), color);
  part3 = std::make_unique<LinearSegment>(point(2.0 / 3), p[1], color);
}

QuadraticSegment::QuadraticSegment(Point2 p0, Point2 p1, Point2 p2, EdgeColor edgeColor)
    : EdgeSegment(edgeColor), p{p0, p1, p2} {}

std::unique_ptr<EdgeSegment> QuadraticSegment::clone() const {
  return std::make_unique<QuadraticSegment>(p[0], p[1], p[2], color);
}

Point2 QuadraticSegment::point(double t) const {
  return mix(mix(p[0], p[1], t), mix(p[1], p[2], t), t);
}

// Half the derivative; at a degenerate end, the chord of the whole curve.
Vector2 QuadraticSegment::direction(double t) const {
  const Vector2 tangent = mix(p[1] - p[0], p[2] - p[1], t);
  if (tangent.x == 0 && tangent.y == 0) return p[2] - p[0];
  return tangent;
}

SignedDistance QuadraticSegment::signedDistance(Point2 origin, double& param) const {
  const Vector2 qa = p[0] - origin;
  const Vector2 ab = p[1] - p[0];
  const Vector2 br = p[2] - p[1] - ab;
  double roots[3];
  const int count = solveCubic(roots, dotProduct(br, br), 3 * dotProduct(ab, br),
                               2 * dotProduct(ab, ab) + dotProduct(qa, br), dotProduct(qa, ab));
  Nearest nearest = nearerEnd(*this, origin);
  for (int i = 0; i < count; ++i) {
    const double t = roots[i];
    if (!(t > 0 && t < 1)) continue;
    const Vector2 toPoint = qa + ab * (2 * t) + br * (t * t);
    const double distance = toPoint.length();
    if (distance <= std::fabs(nearest.distance)) {
      nearest = {nonZeroSign(crossProduct(direction(t), toPoint)) * distance, t};
    }
  }
  return finish(*this, origin, nearest, param);
}

void QuadraticSegment::bound(double& left, double& bottom, double& right, double& top) const {
  include(p[0], left, bottom, right, top);
  include(p[2], left, bottom, right, top);
  const Vector2 curvature = p[0] - p[1] * 2 + p[2];
  if (curvature.x != 0) {
    const double t = (p[0].x - p[1].x) / curvature.x;
    if (t > 0 && t < 1) include(point(t), left, bottom, right, top);
  }
  if (curvature.y != 0) {
    const double t = (p[0].y - p[1].y) / curvature.y;
    if (t > 0 && t < 1) include(point(t), left, bottom, right, top);
  }
}

void QuadraticSegment::splitInThirds(std::unique_ptr<EdgeSegment>& part1,
                                     std::unique_ptr<EdgeSegment>& part2,
                                     std::unique_ptr<EdgeSegment>& part3) const {
  // The control point of the piece over [t0, t1] lies half its length along the start tangent.
  const auto piece = [this](double t0, double t1) {
    const Vector2 derivative = mix(p[1] - p[0], p[2] - p[1], t0) * 2;
    return std::make_unique<QuadraticSegment>(point(t0), point(t0) + derivative * ((t1 - t0) / 2),
                                              point(t1), color);
  };
  part1 = piece(0, 1.0 / 3);
  part2 = piece(1.0 / 3, 2.0 / 3);
  part3 = piece(2.0 / 3, 1);
}

CubicSegment::CubicSegment(Point2 p0, Point2 p1, Point2 p2, Point2 p3, EdgeColor edgeColor)
    : EdgeSegment(edgeColor), p{p0, p1, p2, p3} {}

std::unique_ptr<EdgeSegment> CubicSegment::clone() const {
  return std::make_unique<CubicSegment>(p[0], p[1], p[2], p[3], color);
}

Point2 CubicSegment::point(double t) const {
  const Point2 mid = mix(p[1], p[2], t);
  return mix(mix(mix(p[0], p[1], t), mid, t), mix(mid, mix(p[2], p[3], t), t), t);
}

// A third of the derivative; at a degenerate end, the direction to the next distinct control.
Vector2 CubicSegment::direction(double t) const {
  const Vector2 tangent =
      mix(mix(p[1] - p[0], p[2] - p[1], t), mix(p[2] - p[1], p[3] - p[2], t), t);
  if (tangent.x == 0 && tangent.y == 0) {
    if (t == 0) return p[2] - p[0];
    if (t == 1) return p[3] - p[1];
  }
  return tangent;
}

SignedDistance CubicSegment::signedDistance(Point2 origin, double& param) const {
  const Vector2 qa = p[0] - origin;
  const Vector2 ab = p[1] - p[0];
  const Vector2 br = p[2] - p[1] - ab;
  const Vector2 as = (p[3] - p[2]) - (p[2] - p[1]) - br;
  Nearest nearest = nearerEnd(*this, origin);
  for (int start = 0; start <= kCubicSearchStarts; ++start) {
    double t = static_cast<double>(start) / kCubicSearchStarts;
    for (int step = 0;; ++step) {
      const Vector2 toPoint = qa + ab * (3 * t) + br * (3 * t * t) + as * (t * t * t);
      if (t > 0 && t < 1) {
        const double distance = toPoint.length();
        if (distance < std::fabs(nearest.distance)) {
          nearest = {nonZeroSign(crossProduct(direction(t), toPoint)) * distance, t};
        }
      }
      if (step == kCubicSearchSteps) break;
      const Vector2 d1 = ab * 3 + br * (6 * t) + as * (3 * t * t);
      const Vector2 d2 = br * 6 + as * (6 * t);
      const double denominator = dotProduct(d1, d1) + dotProduct(toPoint, d2);
      if (denominator == 0) break;
      t -= dotProduct(toPoint, d1) / denominator;
      if (!(t > 0 && t < 1)) break;
    }
  }
  return finish(*this, origin, nearest, param);
}

void CubicSegment::bound(double& left, double& bottom, double& right, double& top) const {
  include(p[0], left, bottom, right, top);
  include(p[3], left, bottom, right, top);
  const Vector2 a0 = p[1] - p[0];
  const Vector2 a1 = (p[2] - p[1] - a0) * 2;
  const Vector2 a2 = p[3] - p[2] * 3 + p[1] * 3 - p[0];
  double roots[2];
  int count = solveQuadratic(roots, a2.x, a1.x, a0.x);
  for (int i = 0; i < count; ++i) {
    if (roots[i] > 0 && roots[i] < 1) include(point(roots[i]), left, bottom, right, top);
  }
  count = solveQuadratic(roots, a2.y, a1.y, a0.y);
  for (int i = 0; i < count; ++i) {
    if (roots[i] > 0 && roots[i] < 1) include(point(roots[i]), left, bottom, right, top);
  }
}

void CubicSegment::splitInThirds(std::unique_ptr<EdgeSegment>& part1,
                                 std::unique_ptr<EdgeSegment>& part2,
                                 std::unique_ptr<EdgeSegment>& part3) const {
  // Inner controls lie a third of the piece's length along the tangents at its ends.
  const auto derivative = [this](double t) {
    return mix(mix(p[1] - p[0], p[2] - p[1], t), mix(p[2] - p[1], p[3] - p[2], t), t) * 3;
  };
  const auto piece = [&](double t0, double t1) {
    const double third = (t1 - t0) / 3;
    return std::make_unique<CubicSegment>(point(t0), point(t0) + derivative(t0) * third,
                                          point(t1) - derivative(t1) * third, point(t1), color);
  };
  part1 = piece(0, 1.0 / 3);
  part2 = piece(1.0 / 3, 2.0 / 3);
  part3 = piece(2.0 / 3, 1);
}

}  // namespace msdfgen
