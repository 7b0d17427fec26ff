#include "testing/benchmarks/repeated_runs.h"

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

void WithFastestRun(benchmark::internal::Benchmark* benchmark) {
  benchmark->ComputeStatistics("min", [](const std::vector<double>& runs) {
    return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
  });
}

}  // namespace testsupport

// Short runs in shuffled order, as the benchmark library advises against run-to-run variance.
// The defaults go first, so that the same flags given on the command line win.
int main(int argc, char** argv) {
  std::vector<std::string> defaults = {
      "--benchmark_repetitions=" + std::to_string(testsupport::kRepeatedRuns),
      "--benchmark_enable_random_interleaving=true",
      "--benchmark_report_aggregates_only=true",
      "--benchmark_min_time=0.1",
  };
  std::vector<char*> args;
  args.push_back(argv[0]);
  for (std::string& flag : defaults) args.push_back(flag.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
