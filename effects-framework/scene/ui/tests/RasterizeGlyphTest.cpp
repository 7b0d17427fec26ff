/*
 * Rasterises simple polygons into 48 x 48 distance field cells and checks the scale, the rectangle
 * and the sign of the field. Expected pixels come from independent geometry: point-in-polygon and
 * distance helpers, or a direct msdfgen call with the same placement. The larger side of the glyph
 * box plus 4 units sets the scale, and the outline starts 2 pixels into the cell.
 */
#include <algorithm>
#include <cfloat>

#include <gtest/gtest.h>
#include <msdfgen/Msdf.h>

#include "effects-framework/scene/ui/text/RasterizeGlyph.h"
#include "testing/shapes/Polygons.h"

namespace plimo::scene::text {
namespace {

using msdfgen::Point2;

msdfgen::Shape polygon(std::vector<Point2> points, bool reversed = false) {
  return testsupport::polygonShape(std::move(points), reversed);
}

// Shape::bounds only widens the box it is given, so the box starts inverted at the extremes and
// the first point sets all four sides. The index 7 is arbitrary and lets a test see that the glyph
// is carried through.
Glyph glyphOver(const msdfgen::Shape& shape) {
  double l = DBL_MAX, b = DBL_MAX, r = -DBL_MAX, t = -DBL_MAX;
  shape.bounds(l, b, r, t);
  Glyph glyph;
  glyph.index = 7;
  glyph.bounds = {static_cast<float>(l), static_cast<float>(b), static_cast<float>(r),
                  static_cast<float>(t)};
  return glyph;
}

// Clockwise outlines (TrueType's outer winding): inside lies right of each edge.
const std::vector<Point2> kRectangle = {{5, 7}, {5, 27}, {15, 27}, {15, 7}};
const std::vector<Point2> kTriangle = {{0, 0}, {20, 40}, {40, 0}};

TEST(RasterizeGlyphTest, ScaleAndRectFollowTheBox) {
  const msdfgen::Shape rectangle = polygon(kRectangle);
  const detail::GlyphRegion tall = rasterizeGlyph(glyphOver(rectangle), rectangle);
  EXPECT_EQ(tall.glyph.index, 7u);
  EXPECT_EQ(tall.bitmap.width(), 48);
  EXPECT_EQ(tall.bitmap.height(), 48);
  // The box is 10 x 20, so the scale is 48 / (20 + 4) = 2. The outline covers 2 to 22 by 2 to 42
  // pixels, and the rectangle adds one pixel on each side.
  EXPECT_EQ(tall.rect, glm::vec4(1, 1, 23, 43));

  const msdfgen::Shape square = polygon({{0, 0}, {0, 44}, {44, 44}, {44, 0}});
  // Here the scale is 48 / 48 = 1, and the far edge is 2 + 44 + 1 = 47.
  EXPECT_EQ(rasterizeGlyph(glyphOver(square), square).rect, glm::vec4(1, 1, 47, 47));

  // A flat bar keeps the width's scale: 48 / (20 + 4) = 2.
  Glyph bar;
  bar.bounds = {0, 3, 20, 3};
  EXPECT_EQ(rasterizeGlyph(bar, polygon({{0, 3}, {20, 3}, {10, 3}})).rect, glm::vec4(1, 1, 43, 3));
}

TEST(RasterizeGlyphTest, LargeGlyphKeepsItsScaleButTheRectStaysInTheCell) {
  // The added 4 is in glyph units, so below scale 1 it is worth less than 4 pixels. Once the
  // larger side exceeds 60 units, the far edge would pass 48 and is cut.
  const msdfgen::Shape big = polygon({{0, 0}, {0, 50}, {100, 50}, {100, 0}});
  const detail::GlyphRegion region = rasterizeGlyph(glyphOver(big), big);
  // Scale 48 / 104: height 50 maps to 3 + 50 × 48 / 104; the width's 49.15 is cut at 48.
  EXPECT_FLOAT_EQ(region.rect.z, 48.0f);
  EXPECT_FLOAT_EQ(region.rect.w, static_cast<float>(3 + 50 * 48.0 / 104));
}

// Pixel (x, y) shows the outline point ((x + 0.5) / scale − 2 / scale + minX, likewise in y).
TEST(RasterizeGlyphTest, MedianIsAboveHalfExactlyInside) {
  for (const auto& points : {kRectangle, kTriangle}) {
    const msdfgen::Shape shape = polygon(points);
    const Glyph glyph = glyphOver(shape);
    const detail::GlyphRegion region = rasterizeGlyph(glyph, shape);
    // Worked out again here instead of being read from the result, so a wrong placement shows up
    // as wrong pixels.
    const double scale = 48.0 / std::max(glyph.bounds.width() + 4.0, glyph.bounds.height() + 4.0);
    int inside = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        const Point2 p((x + 0.5 - 2) / scale + glyph.bounds.minX,
                       (y + 0.5 - 2) / scale + glyph.bounds.minY);
        const bool in = testsupport::insidePolygon(points, p);
        const double nearest = testsupport::distanceToPolygon(points, p);
        // Judge a pixel's width away from the outline only.
        if (nearest * scale < 1.0) continue;
        const msdfgen::FloatRGB& v = region.bitmap(x, y);
        // The median of the three channels restores the distance, with 0.5 on the outline and
        // larger values inside.
        EXPECT_EQ(msdfgen::median(v.r, v.g, v.b) > 0.5f, in) << x << "," << y;
        inside += in;
      }
    }
    // Guards against a pass in which nearly all pixels were skipped or lay outside.
    EXPECT_GT(inside, 100);
  }
}

TEST(RasterizeGlyphTest, ReversedOutlineIsFlipped) {
  const msdfgen::Shape reversed = polygon(kTriangle, true);
  const Glyph glyph = glyphOver(reversed);
  const detail::GlyphRegion region = rasterizeGlyph(glyph, reversed);
  // The field as generated, with the same colouring and placement.
  msdfgen::Shape raw = reversed;
  msdfgen::edgeColoringSimple(raw, 3.0, 0);
  msdfgen::Bitmap<msdfgen::FloatRGB> generated(48, 48);
  // The triangle is 40 x 40 with its corner at the origin, so the side is 40 + 4 and the
  // translation needs no box offset.
  const double scale = 48.0 / 44.0;
  msdfgen::generateMSDF(generated, raw, 4 / scale, msdfgen::Vector2(scale),
                        msdfgen::Vector2(2 / scale, 2 / scale), 1.00000001);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Flipping replaces each value v by 1 - v, which swaps inside and outside about 0.5.
      EXPECT_FLOAT_EQ(region.bitmap(x, y).r, 1 - generated(x, y).r);
      EXPECT_FLOAT_EQ(region.bitmap(x, y).b, 1 - generated(x, y).b);
    }
  }
  // And so it reads like the correctly wound outline.
  const msdfgen::Shape forward = polygon(kTriangle);
  const detail::GlyphRegion normal = rasterizeGlyph(glyphOver(forward), forward);
  // Pixel (24, 10) maps to about (20.6, 7.8), well inside the triangle.
  const msdfgen::FloatRGB a = region.bitmap(24, 10), b = normal.bitmap(24, 10);
  EXPECT_NEAR(msdfgen::median(a.r, a.g, a.b), msdfgen::median(b.r, b.g, b.b), 1e-4);
  EXPECT_GT(msdfgen::median(a.r, a.g, a.b), 0.5f);
}

}  // namespace
}  // namespace plimo::scene::text
