// A glyph outline as msdfgen sees it: closed contours of coloured edges, with the y-axis flag
// that tells the field generator to write rows top-down. Shapes copy as values (edges are
// cloned), so a rasterisation task can own its copy.
#pragma once

#include <vector>

#include "msdfgen/EdgeSegment.h"
#include "msdfgen/MsdfgenExport.h"

namespace msdfgen {

class MSDFGEN_EXPORT Contour {
 public:
  void addEdge(const EdgeHolder& edge) { edges.push_back(edge); }
  void addEdge(EdgeHolder&& edge) { edges.push_back(std::move(edge)); }
  // Widens the box to hold every edge.
  void bound(double& left, double& bottom, double& right, double& top) const;

  std::vector<EdgeHolder> edges;
};

class MSDFGEN_EXPORT Shape {
 public:
  Contour& addContour();
  // Splits every contour of a single edge into three, so that edge colouring can give it
  // three colours.
  void normalize();
  // Widens the box (start it at +max, −max) to hold every contour.
  void bounds(double& left, double& bottom, double& right, double& top) const;
  int edgeCount() const;

  std::vector<Contour> contours;
  bool inverseYAxis = false;
};

}  // namespace msdfgen
