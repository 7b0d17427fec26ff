// The cost of one Profile scope beside its lower bound: two clock reads and a push_back into a
// thread-local vector that keeps its records, on the same thread counts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "profiler/Profile.h"
#include "testing/benchmarks/repeated_runs.h"

namespace {

const std::string kName = "draw";

struct BareRecord {
  std::string name;
  double start;
  double end;
};

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void BM_ProfileScope(benchmark::State& state) {
  for (auto _ : state) {
    Profile scope(kName);
  }
}

void BM_LowerBound(benchmark::State& state) {
  thread_local std::vector<BareRecord> records;
  for (auto _ : state) {
    const double start = wallSeconds();
    const double end = wallSeconds();
    records.push_back({kName, start, end});
  }
  // Kept, as the profiler keeps every record until it is saved: both pay for a growing log.
  benchmark::DoNotOptimize(records.data());
}

BENCHMARK(BM_ProfileScope)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime()
    ->Apply(testsupport::WithFastestRun);
BENCHMARK(BM_LowerBound)
    ->Threads(1)
    ->Threads(4)
    ->Threads(16)
    ->UseRealTime()
    ->Apply(testsupport::WithFastestRun);

}  // namespace
