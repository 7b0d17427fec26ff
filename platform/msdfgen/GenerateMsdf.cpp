#include <cmath>
#include <utility>
#include <vector>

#include "msdfgen/Msdf.h"

namespace msdfgen {
namespace {

struct ChannelNearest {
  SignedDistance distance;
  const EdgeSegment* edge = nullptr;
  double param = 0;

  void consider(const EdgeSegment& candidate, const SignedDistance& d, double t) {
    if (d < distance) {
      distance = d;
      edge = &candidate;
      param = t;
    }
  }
  double pseudoDistance(Point2 origin) {
    if (edge) edge->distanceToPseudoDistance(distance, origin, param);
    return distance.distance;
  }
};

bool equalized(const FloatRGB& p) { return p.r == p.g && p.g == p.b; }

// Whether `a` is the pixel to flatten of a neighbouring pair whose channels cross the outline
// in disagreement: two channels jump by at least `threshold`, and `a` lies farther from an edge.
bool clashes(const FloatRGB& a, const FloatRGB& b, double threshold) {
  float da[3] = {a.r, a.g, a.b};
  float db[3] = {b.r, b.g, b.b};
  // Order the channels by how much they differ, largest first.
  int order[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (std::fabs(db[order[j]] - da[order[j]]) > std::fabs(db[order[i]] - da[order[i]])) {
        std::swap(order[i], order[j]);
      }
    }
  }
  const int second = order[1];
  const int least = order[2];
  return std::fabs(db[second] - da[second]) >= threshold && !equalized(b) &&
         std::fabs(da[least] - 0.5f) >= std::fabs(db[least] - 0.5f);
}

void correctErrors(Bitmap<FloatRGB>& output, Vector2 threshold) {
  std::vector<std::pair<int, int>> flagged;
  const int w = output.width();
  const int h = output.height();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const FloatRGB& pixel = output(x, y);
      if ((x > 0 && clashes(pixel, output(x - 1, y), threshold.x)) ||
          (x < w - 1 && clashes(pixel, output(x + 1, y), threshold.x)) ||
          (y > 0 && clashes(pixel, output(x, y - 1), threshold.y)) ||
          (y < h - 1 && clashes(pixel, output(x, y + 1), threshold.y))) {
        flagged.emplace_back(x, y);
      }
    }
  }
  for (const auto& [x, y] : flagged) {
    FloatRGB& pixel = output(x, y);
    const float m = median(pixel.r, pixel.g, pixel.b);
    pixel = {m, m, m};
  }
}

}  // namespace

void generateMSDF(Bitmap<FloatRGB>& output, const Shape& shape, double range, const Vector2& scale,
                  const Vector2& translate, double edgeThreshold) {
  const int w = output.width();
  const int h = output.height();
  for (int y = 0; y < h; ++y) {
    const int row = shape.inverseYAxis ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      const Point2 p = Vector2(x + 0.5, y + 0.5) / scale - translate;
      ChannelNearest r, g, b;
      for (const Contour& contour : shape.contours) {
        for (const EdgeHolder& edge : contour.edges) {
          double param = 0;
          const SignedDistance d = edge->signedDistance(p, param);
          if (edge->color & RED) r.consider(*edge, d, param);
          if (edge->color & GREEN) g.consider(*edge, d, param);
          if (edge->color & BLUE) b.consider(*edge, d, param);
        }
      }
      output(x, row) = {static_cast<float>(r.pseudoDistance(p) / range + 0.5),
                        static_cast<float>(g.pseudoDistance(p) / range + 0.5),
                        static_cast<float>(b.pseudoDistance(p) / range + 0.5)};
    }
  }
  if (edgeThreshold > 0) {
    correctErrors(output,
                  Vector2(edgeThreshold / (scale.x * range), edgeThreshold / (scale.y * range)));
  }
}

}  // namespace msdfgen
