#include <cfloat>

#include <gtest/gtest.h>

#include "msdfgen/Msdf.h"
#include "msdfgen/Shape.h"
#include "testing/shapes/Polygons.h"

namespace msdfgen {
namespace {

Shape polygon(const std::vector<Point2>& points) { return testsupport::polygonShape(points); }

TEST(ShapeTest, NormalizeSplitsOnlySingleEdgeContours) {
  Shape shape;
  shape.addContour().addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(Point2(0, 0), Point2(5, 10), Point2(0, 0))));
  shape.contours.push_back(polygon({{0, 0}, {1, 0}, {1, 1}}).contours[0]);
  shape.normalize();
  ASSERT_EQ(shape.contours[0].edges.size(), 3u);
  ASSERT_EQ(shape.contours[1].edges.size(), 3u);
  // The thirds join up and keep the curve's ends.
  EXPECT_EQ(shape.contours[0].edges[0]->point(0), Point2(0, 0));
  const Point2 joint = shape.contours[0].edges[0]->point(1);
  const Point2 next = shape.contours[0].edges[1]->point(0);
  EXPECT_NEAR(joint.x, next.x, 1e-12);
  EXPECT_NEAR(joint.y, next.y, 1e-12);
  EXPECT_NEAR(shape.contours[0].edges[2]->point(1).x, 0, 1e-12);
}

TEST(ShapeTest, BoundsReachCurveExtremaNotControlPoints) {
  Shape shape;
  Contour& contour = shape.addContour();
  contour.addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(Point2(0, 0), Point2(5, 10), Point2(10, 0))));
  contour.addEdge(EdgeHolder(
      std::make_unique<CubicSegment>(Point2(10, 0), Point2(10, -8), Point2(0, -8), Point2(0, 0))));
  double l = DBL_MAX, b = DBL_MAX, r = -DBL_MAX, t = -DBL_MAX;
  shape.bounds(l, b, r, t);
  EXPECT_DOUBLE_EQ(l, 0);
  EXPECT_DOUBLE_EQ(r, 10);
  EXPECT_DOUBLE_EQ(t, 5);   // the quadratic peaks at half its control height
  EXPECT_DOUBLE_EQ(b, -6);  // the cubic reaches three quarters of its controls' depth
}

TEST(ShapeTest, DistanceIsPositiveOnTheRightOfTheEdgeDirection) {
  const LinearSegment edge({0, 0}, {10, 0});
  double param = 0;
  EXPECT_DOUBLE_EQ(edge.signedDistance({5, -2}, param).distance, 2);
  EXPECT_DOUBLE_EQ(param, 0.5);
  EXPECT_DOUBLE_EQ(edge.signedDistance({5, 3}, param).distance, -3);
  // Past the end: the true distance, and a pseudo-distance to the extended line.
  SignedDistance d = edge.signedDistance({13, -4}, param);
  EXPECT_DOUBLE_EQ(d.distance, 5);
  EXPECT_GT(param, 1);
  edge.distanceToPseudoDistance(d, {13, -4}, param);
  EXPECT_DOUBLE_EQ(d.distance, 4);

  // Both curves run to +x at their peaks (5 and 7.5), so points above lie on the left.
  const QuadraticSegment curve({0, 0}, {5, 10}, {10, 0});
  EXPECT_NEAR(curve.signedDistance({5, 7}, param).distance, -2, 1e-9);
  EXPECT_NEAR(param, 0.5, 1e-9);
  const CubicSegment cubic({0, 0}, {0, 10}, {10, 10}, {10, 0});
  EXPECT_NEAR(cubic.signedDistance({5, 9.5}, param).distance, -2, 1e-6);
  EXPECT_NEAR(cubic.signedDistance({5, 6.5}, param).distance, 1, 1e-6);
}

// A clockwise square (inside on the right of each edge) and a clockwise triangle: the median of
// the field is above 0.5 exactly inside, judged away from the outline.
TEST(ShapeTest, FieldMedianMarksTheInside) {
  const std::vector<std::vector<Point2>> outlines = {
      {{2, 2}, {2, 14}, {14, 14}, {14, 2}},
      {{1, 1}, {8, 15}, {15, 1}},
  };
  for (const auto& points : outlines) {
    Shape shape = polygon(points);
    edgeColoringSimple(shape, 3.0, 0);
    Bitmap<FloatRGB> field(16, 16);
    generateMSDF(field, shape, 2.0, Vector2(1.0), Vector2(0.0), 1.00000001);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const Point2 p(x + 0.5, y + 0.5);
        const bool inside = testsupport::insidePolygon(points, p);
        const double nearest = testsupport::distanceToPolygon(points, p);
        if (nearest < 0.75) continue;
        const FloatRGB& v = field(x, y);
        EXPECT_EQ(median(v.r, v.g, v.b) > 0.5f, inside) << x << "," << y;
      }
    }
  }
}

TEST(ShapeTest, CornersGetDifferentColoursAndASmoothLoopWhite) {
  Shape square = polygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  edgeColoringSimple(square, 3.0, 0);
  const auto& edges = square.contours[0].edges;
  for (size_t i = 0; i < edges.size(); ++i) {
    const int shared = edges[i]->color & edges[(i + 1) % edges.size()]->color;
    // Two channels each, so neighbours share exactly one.
    EXPECT_NE(edges[i]->color, edges[(i + 1) % edges.size()]->color);
    EXPECT_NE(shared, 0);
  }
  Shape circle;
  Contour& contour = circle.addContour();
  contour.addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(Point2(0, 0), Point2(0, 1), Point2(1, 1))));
  contour.addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(Point2(1, 1), Point2(2, 1), Point2(2, 0))));
  contour.addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(Point2(2, 0), Point2(2, -1), Point2(1, -1))));
  contour.addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(Point2(1, -1), Point2(0, -1), Point2(0, 0))));
  edgeColoringSimple(circle, 3.0, 0);
  for (const EdgeHolder& edge : circle.contours[0].edges) EXPECT_EQ(edge->color, WHITE);
}

}  // namespace
}  // namespace msdfgen
