/*
 * Grows boxes, counts edges and splits lone edges by walking a shape's contours, leaving the curve
 * mathematics to each edge's virtual methods.
 */
#include "msdfgen/Shape.h"

namespace msdfgen {

void Contour::bound(double& left, double& bottom, double& right, double& top) const {
  for (const EdgeHolder& edge : edges) edge->bound(left, bottom, right, top);
}

// The reference holds until `contours` next grows, since growth may move every contour.
Contour& Shape::addContour() {
  contours.emplace_back();
  return contours.back();
}

void Shape::normalize() {
  for (Contour& contour : contours) {
    if (contour.edges.size() != 1) continue;
    std::unique_ptr<EdgeSegment> parts[3];
    // The thirds are computed before the clear, which destroys the segment they come from.
    contour.edges[0]->splitInThirds(parts[0], parts[1], parts[2]);
    contour.edges.clear();
    for (auto& part : parts) contour.edges.emplace_back(std::move(part));
  }
}

void Shape::bounds(double& left, double& bottom, double& right, double& top) const {
  for (const Contour& contour : contours) contour.bound(left, bottom, right, top);
}

int Shape::edgeCount() const {
  int count = 0;
  for (const Contour& contour : contours) count += static_cast<int>(contour.edges.size());
  return count;
}

}  // namespace msdfgen
