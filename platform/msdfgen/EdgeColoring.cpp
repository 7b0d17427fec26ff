#include <cmath>
#include <vector>

#include "msdfgen/Msdf.h"

namespace msdfgen {
namespace {

constexpr EdgeColor kTwoChannelColors[] = {CYAN, MAGENTA, YELLOW};

bool isCorner(Vector2 a, Vector2 b, double crossThreshold) {
  const Vector2 na = a.normalize();
  const Vector2 nb = b.normalize();
  return dotProduct(na, nb) <= 0 || std::fabs(crossProduct(na, nb)) > crossThreshold;
}

// The next two-channel colour after `current`, never `banned`; the seed rotates the order.
EdgeColor nextColor(EdgeColor current, EdgeColor banned, unsigned long long seed) {
  const unsigned long long start = seed % 3;
  for (int i = 0; i < 3; ++i) {
    const EdgeColor candidate = kTwoChannelColors[(start + i) % 3];
    if (candidate != current && candidate != banned) return candidate;
  }
  return current;
}

void colorTeardrop(Contour& contour, unsigned long long seed) {
  // A smooth loop with one corner: three colour runs (c1, white, c2) so the corner stays sharp;
  // fewer than three edges are split into thirds first.
  if (contour.edges.size() < 3) {
    std::vector<EdgeHolder> parts;
    for (const EdgeHolder& edge : contour.edges) {
      std::unique_ptr<EdgeSegment> split[3];
      edge->splitInThirds(split[0], split[1], split[2]);
      for (auto& part : split) parts.emplace_back(std::move(part));
    }
    contour.edges = std::move(parts);
  }
  const EdgeColor first = nextColor(WHITE, BLACK, seed);
  const EdgeColor last = nextColor(first, BLACK, seed);
  const EdgeColor runs[3] = {first, WHITE, last};
  const size_t count = contour.edges.size();
  for (size_t i = 0; i < count; ++i) contour.edges[i]->color = runs[(3 * i) / count];
}

}  // namespace

void edgeColoringSimple(Shape& shape, double angleThreshold, unsigned long long seed) {
  const double crossThreshold = std::sin(angleThreshold);
  for (Contour& contour : shape.contours) {
    if (contour.edges.empty()) continue;
    std::vector<size_t> corners;
    Vector2 previous = contour.edges.back()->direction(1);
    for (size_t i = 0; i < contour.edges.size(); ++i) {
      if (isCorner(previous, contour.edges[i]->direction(0), crossThreshold)) corners.push_back(i);
      previous = contour.edges[i]->direction(1);
    }
    if (corners.empty()) {
      for (EdgeHolder& edge : contour.edges) edge->color = WHITE;
      continue;
    }
    if (corners.size() == 1) {
      // Start the runs at the corner.
      std::vector<EdgeHolder> rotated;
      for (size_t i = 0; i < contour.edges.size(); ++i) {
        rotated.push_back(std::move(contour.edges[(corners[0] + i) % contour.edges.size()]));
      }
      contour.edges = std::move(rotated);
      colorTeardrop(contour, seed);
      continue;
    }
    // Each corner switches the colour; the last run must also differ from the first.
    const size_t count = contour.edges.size();
    const size_t start = corners[0];
    EdgeColor color = nextColor(WHITE, BLACK, seed);
    const EdgeColor initial = color;
    size_t run = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t index = (start + i) % count;
      if (run + 1 < corners.size() && corners[run + 1] == index) {
        ++run;
        color = nextColor(color, run + 1 == corners.size() ? initial : BLACK, seed);
      }
      contour.edges[index]->color = color;
    }
  }
}

}  // namespace msdfgen
