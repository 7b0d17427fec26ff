#include "msdfgen/FreetypeImport.h"

#include FT_OUTLINE_H

namespace msdfgen {
namespace {

constexpr double kFontUnitsPerLayoutUnit = 64.0;

Point2 toPoint(const FT_Vector* v) {
  return {v->x / kFontUnitsPerLayoutUnit, v->y / kFontUnitsPerLayoutUnit};
}

struct Decomposition {
  Shape shape;
  Contour* contour = nullptr;
  Point2 position;
};

int moveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposition*>(user);
  // An empty previous contour (a move after a move) is reused.
  if (!d->contour || !d->contour->edges.empty()) d->contour = &d->shape.addContour();
  d->position = toPoint(to);
  return 0;
}

int lineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposition*>(user);
  const Point2 end = toPoint(to);
  if (!d->contour) return 1;
  if (end != d->position) {
    d->contour->addEdge(EdgeHolder(std::make_unique<LinearSegment>(d->position, end)));
  }
  d->position = end;
  return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposition*>(user);
  if (!d->contour) return 1;
  const Point2 end = toPoint(to);
  d->contour->addEdge(
      EdgeHolder(std::make_unique<QuadraticSegment>(d->position, toPoint(control), end)));
  d->position = end;
  return 0;
}

int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposition*>(user);
  if (!d->contour) return 1;
  const Point2 end = toPoint(to);
  d->contour->addEdge(EdgeHolder(
      std::make_unique<CubicSegment>(d->position, toPoint(control1), toPoint(control2), end)));
  d->position = end;
  return 0;
}

}  // namespace

bool loadGlyph(Shape& output, FT_Face face, uint32_t glyphIndex) {
  if (!face) return false;
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_SCALE) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline_Funcs funcs{};
  funcs.move_to = moveTo;
  funcs.line_to = lineTo;
  funcs.conic_to = conicTo;
  funcs.cubic_to = cubicTo;
  Decomposition decomposition;
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &decomposition) != 0) return false;
  if (decomposition.contour && decomposition.contour->edges.empty()) {
    decomposition.shape.contours.pop_back();
  }
  for (Contour& contour : decomposition.shape.contours)
    output.contours.push_back(std::move(contour));
  return true;
}

}  // namespace msdfgen
