#include "effects-framework/scene/ui/text/RasterizeGlyph.h"

#include <algorithm>

#include <msdfgen/Msdf.h>

namespace plimo::scene::text {
namespace {

constexpr double kAngleThreshold = 3.0;
constexpr double kEdgeThreshold = 1.00000001;
// Pixels of distance range and of border around the outline.
constexpr double kRangePixels = 4.0;
constexpr double kBorderPixels = 2.0;

}  // namespace

detail::GlyphRegion rasterizeGlyph(const Glyph& glyph, msdfgen::Shape shape) {
  constexpr double size = kGlyphBitmapSize;
  msdfgen::Bitmap<msdfgen::FloatRGB> bitmap(kGlyphBitmapSize, kGlyphBitmapSize);
  msdfgen::edgeColoringSimple(shape, kAngleThreshold, 0);
  const double minX = glyph.bounds.minX;
  const double minY = glyph.bounds.minY;
  const double w = glyph.bounds.width();
  const double h = glyph.bounds.height();
  const double scale = size / std::max(w + 2 * kBorderPixels, h + 2 * kBorderPixels);
  const double range = kRangePixels / scale;
  const msdfgen::Vector2 translation(kBorderPixels / scale - minX, kBorderPixels / scale - minY);
  msdfgen::generateMSDF(bitmap, shape, range, msdfgen::Vector2(scale), translation, kEdgeThreshold);

  // A point below and left of the box is outside: a positive distance means the outline winds
  // the other way round, so inside and outside are swapped.
  const msdfgen::Point2 outsidePoint(minX - w - 1, minY - h - 1);
  msdfgen::SignedDistance nearest;
  for (const msdfgen::Contour& contour : shape.contours) {
    for (const msdfgen::EdgeHolder& edge : contour.edges) {
      double param = 0;
      const msdfgen::SignedDistance d = edge->signedDistance(outsidePoint, param);
      if (d < nearest) nearest = d;
    }
  }
  if (nearest.distance > 0) {
    for (int y = 0; y < bitmap.height(); ++y) {
      for (int x = 0; x < bitmap.width(); ++x) {
        msdfgen::FloatRGB& pixel = bitmap(x, y);
        pixel = {1 - pixel.r, 1 - pixel.g, 1 - pixel.b};
      }
    }
  }
  const double right = std::min(kBorderPixels + 1 + w * scale, size);
  const double top = std::min(kBorderPixels + 1 + h * scale, size);
  return {glyph, std::move(bitmap),
          glm::vec4(1.0f, 1.0f, static_cast<float>(right), static_cast<float>(top))};
}

}  // namespace plimo::scene::text
