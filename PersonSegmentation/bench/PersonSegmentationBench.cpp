// The peak resident memory of loading a pair of segmentation networks, from dense files (a byte
// a value on disk, eight in a parsed network) and from files shaped like a real model's, beside
// the files' size and beside the floor of reading both files whole. Each load and each read runs
// in a child process of its own and reports the kernel's high-water mark, reset first, above
// what the child held at its start (free memory returned): no measurement sees memory another
// one freed.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <nivra/nivra.h>

#include "PersonSegmentation/src/PersonSegmentation.h"
#include "testing/memory/ProcessMemory.h"
#include "testing/nivra/TestNetworks.h"

namespace {

// The file's bytes in storage of exactly their size.
std::string readWhole(const std::string& path) {
  std::string bytes(static_cast<size_t>(std::filesystem::file_size(path)), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Writes `nets` and reports its load's peak beside the files' size and beside reading them
// whole, and whether the load was refused (a refusal measured as a load: what it held before).
void reportLoadPeak(benchmark::State& state, const std::pair<nivra::NetDef, nivra::NetDef>& nets) {
  testsupport::NetworkDir dir;
  const auto paths = testsupport::writeNetworks(dir.path(), nets.first, nets.second);
  const auto files = static_cast<int64_t>(std::filesystem::file_size(paths.first) +
                                          std::filesystem::file_size(paths.second));
  int64_t loadPeak = 0;
  int64_t readPeak = 0;
  int64_t refused = 0;
  for (auto _ : state) {
    refused = testsupport::peakOfChild([&] {
                PersonSegmentation network;
                network.init(paths.first, paths.second);
              }) < 0;
    loadPeak = testsupport::peakOfChild([&] {
      PersonSegmentation network;
      try {
        network.init(paths.first, paths.second);
      } catch (const nivra::EnforceNotMet&) {
      }
    });
    readPeak = testsupport::peakOfChild([&] {
      const std::string init = readWhole(paths.first);
      const std::string predict = readWhole(paths.second);
      benchmark::DoNotOptimize(init.data());
      benchmark::DoNotOptimize(predict.data());
    });
  }
  if (loadPeak < 0 || readPeak <= 0) {
    state.SkipWithError("a child's peak could not be measured (or its load failed)");
    return;
  }
  constexpr double kMB = 1e6;
  state.counters["files_MB"] = static_cast<double>(files) / kMB;
  state.counters["read_peak_MB"] = static_cast<double>(readPeak) / kMB;
  state.counters["load_peak_MB"] = static_cast<double>(loadPeak) / kMB;
  state.counters["load_per_file_byte"] = static_cast<double>(loadPeak) / static_cast<double>(files);
  state.counters["load_per_read"] = static_cast<double>(loadPeak) / static_cast<double>(readPeak);
  state.counters["refused"] = static_cast<double>(refused);
}

testsupport::SegmentationNet loadedShape() {
  testsupport::SegmentationNet shape;
  shape.bias = 1;
  return shape;
}

// Args: the init network's and the predict network's dense values, in millions. The last pair
// is refused: its networks take more than a load's networks may.
void BM_LoadPeakBesideReadingTheFiles(benchmark::State& state) {
  reportLoadPeak(state, testsupport::denseNetworks(loadedShape(), state.range(0) * 1000000,
                                                   state.range(1) * 1000000));
}
BENCHMARK(BM_LoadPeakBesideReadingTheFiles)
    ->Args({1, 1})
    ->Args({8, 8})
    ->Args({12, 12})
    ->Args({20, 19})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arg: the weights' megabytes of a model shaped like a real one: float fills in the init
// network, four bytes a value in the file, in the network read and in its tensors; a small
// predict network.
void BM_OrdinaryModelLoadPeak(benchmark::State& state) {
  reportLoadPeak(state, testsupport::weightedNetworks(loadedShape(), state.range(0) * 1000000 / 4));
}
BENCHMARK(BM_OrdinaryModelLoadPeak)
    ->Arg(20)
    ->Arg(240)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
