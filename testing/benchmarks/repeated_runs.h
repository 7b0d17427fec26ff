#pragma once

// For the benchmark programs that set a hot path beside its floor. On a shared machine a
// neighbour can slow a single run by half or more, and seldom slows the two alike, so a ratio
// of single runs says more about the neighbours than about the code. Linked with
// testing_benchmark_repeated_runs in place of the library's own main, a program runs each
// benchmark several times in shuffled order; `WithFastestRun` adds the fastest of those runs to
// the report (its "min" row), which is the figure a ratio compares.

#include <benchmark/benchmark.h>

namespace testsupport {

// Runs per benchmark unless the command line asks for another count; the smoke runs ask for 1.
constexpr int kRepeatedRuns = 9;

// Use as BENCHMARK(...)->Apply(testsupport::WithFastestRun). Only the time columns of the "min"
// row are the fastest run's: rates and other counters there are their own smallest values.
void WithFastestRun(benchmark::internal::Benchmark* benchmark);

}  // namespace testsupport
