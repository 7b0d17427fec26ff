// The face-mesh point lookup on the engine's mesh beside its floor, a brute-force scan of the
// 680 triangles of index set 0 for the first one holding the point.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "effects-framework/fx/StaticInitialisers.h"

namespace plimo::fx {
namespace {

std::vector<glm::vec2> points() {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(0.1f, 0.9f);
  std::vector<glm::vec2> list(1024);
  for (auto& p : list) p = {coordinate(random), coordinate(random)};
  return list;
}

void BM_LocateUV(benchmark::State& state) {
  const auto list = points();
  size_t i = 0;
  for (auto _ : state) {
    const glm::vec2 p = list[i++ & 1023];
    benchmark::DoNotOptimize(faceMeshLookup.locateUV(p.x, p.y));
  }
}
BENCHMARK(BM_LocateUV);

void BM_BruteForceScan(benchmark::State& state) {
  const auto list = points();
  const auto& set = faceMeshLookup.getIndices(0);
  size_t i = 0;
  for (auto _ : state) {
    const glm::vec2 p = list[i++ & 1023];
    size_t found = set.size();
    for (size_t t = 0; t + 2 < set.size(); t += 3) {
      const glm::vec3 w =
          barycentricCoordinates(faceMeshLookup.getUV(set[t]), faceMeshLookup.getUV(set[t + 1]),
                                 faceMeshLookup.getUV(set[t + 2]), p);
      if (w.x >= 0 && w.y >= 0 && w.z >= 0) {
        found = t;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BruteForceScan);

}  // namespace
}  // namespace plimo::fx
