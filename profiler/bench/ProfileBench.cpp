// The cost of one Profile scope beside its lower bound: two clock reads and a push_back into a
// thread-local vector that keeps its records, on the same thread counts.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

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
  // Kept, as the profiler keeps every record: both pay for a growing log.
  benchmark::DoNotOptimize(records.data());
}

// The profiler keeps every record until the process ends, and so does the floor on the main
// thread: runs of a set time would keep as many records as the machine holds (23 GB for nine
// runs of 0.1 s). Each run times the same number of scopes instead, split among its threads.
constexpr int64_t kScopesPerRun = 1 << 18;

const bool registered = [] {
  for (int threads : {1, 4, 16}) {
    for (auto [name, function] : {std::pair{"BM_ProfileScope", &BM_ProfileScope},
                                  std::pair{"BM_LowerBound", &BM_LowerBound}}) {
      benchmark::RegisterBenchmark(name, function)
          ->Threads(threads)
          ->Iterations(kScopesPerRun / threads)
          ->UseRealTime()
          ->Apply(testsupport::WithFastestRun);
    }
  }
  return true;
}();

}  // namespace
