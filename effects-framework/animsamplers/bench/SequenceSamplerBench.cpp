// A polyline of 1,000 keyframes as the Animation module builds it (a sequence sampler of linear
// segments, walked from the first segment at every evaluation) beside a binary search over the
// same knots with the same interpolation: the cost of the walk at one reactive tick.
#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

#include "effects-framework/animsamplers/SamplerFactory.h"
#include "effects-framework/animsamplers/SequenceSampler.h"

namespace {

using plimo::animsamplers::SamplerFactory;
using plimo::animsamplers::SequenceSampler;
using plimo::animsamplers::SequenceSegment;

constexpr int kKeyframes = 1000;
// Progress values swept across the whole curve, so that neither side always meets one segment.
constexpr int kProbes = 97;

struct Curve {
  std::vector<double> knots;
  std::vector<double> keyframes;
};

Curve makeCurve() {
  Curve curve;
  for (int i = 0; i < kKeyframes; ++i) {
    curve.knots.push_back(i * 1.5 + (i % 7) * 0.25);
    curve.keyframes.push_back((i * 37) % 101);
  }
  curve.knots[0] = 0;
  return curve;
}

SequenceSampler<double> makePolyline(const Curve& curve) {
  std::vector<SequenceSegment<double>> segments;
  for (int i = 1; i < kKeyframes; ++i) {
    segments.push_back({curve.knots[i] - curve.knots[i - 1],
                        SamplerFactory().linear(curve.keyframes[i - 1], curve.keyframes[i])});
  }
  return SequenceSampler<double>(std::move(segments));
}

// The baseline: the segment by binary search over the knots, then the same linear formula.
double searched(const Curve& curve, double t) {
  const double a = t * curve.knots.back();
  auto end = std::lower_bound(curve.knots.begin() + 1, curve.knots.end(), a);
  if (end == curve.knots.end()) return curve.keyframes.back();
  const size_t i = static_cast<size_t>(end - curve.knots.begin());
  const double local = (a - curve.knots[i - 1]) / (curve.knots[i] - curve.knots[i - 1]);
  return curve.keyframes[i - 1] + local * (curve.keyframes[i] - curve.keyframes[i - 1]);
}

void BM_PolylineLinearWalk(benchmark::State& state) {
  const Curve curve = makeCurve();
  const SequenceSampler<double> polyline = makePolyline(curve);
  int probe = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(polyline(static_cast<double>(probe) / kProbes));
    probe = (probe + 1) % (kProbes + 1);
  }
}
BENCHMARK(BM_PolylineLinearWalk);

void BM_PolylineBinarySearchBaseline(benchmark::State& state) {
  const Curve curve = makeCurve();
  int probe = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(searched(curve, static_cast<double>(probe) / kProbes));
    probe = (probe + 1) % (kProbes + 1);
  }
}
BENCHMARK(BM_PolylineBinarySearchBaseline);

}  // namespace
