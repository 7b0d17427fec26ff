// Hand-built outlines for distance-field tests: a polygon as an msdfgen shape of line edges, and
// the analytic facts a field is judged against (inside by the even-odd rule, distance to the
// outline).
#pragma once

#include <algorithm>
#include <cfloat>
#include <memory>
#include <vector>

#include <msdfgen/Shape.h>

namespace testsupport {

// One closed contour through `points`, in order or reversed.
inline msdfgen::Shape polygonShape(std::vector<msdfgen::Point2> points, bool reversed = false) {
  if (reversed) std::reverse(points.begin(), points.end());
  msdfgen::Shape shape;
  msdfgen::Contour& contour = shape.addContour();
  for (size_t i = 0; i < points.size(); ++i) {
    contour.addEdge(msdfgen::EdgeHolder(
        std::make_unique<msdfgen::LinearSegment>(points[i], points[(i + 1) % points.size()])));
  }
  return shape;
}

inline bool insidePolygon(const std::vector<msdfgen::Point2>& points, msdfgen::Point2 p) {
  bool inside = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const msdfgen::Point2 a = points[i], b = points[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

inline double distanceToPolygon(const std::vector<msdfgen::Point2>& points, msdfgen::Point2 p) {
  double nearest = DBL_MAX;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const msdfgen::Point2 a = points[i], b = points[j];
    const double t =
        std::clamp(msdfgen::dotProduct(p - a, b - a) / (b - a).squaredLength(), 0.0, 1.0);
    nearest = std::min(nearest, (a + (b - a) * t - p).length());
  }
  return nearest;
}

}  // namespace testsupport
