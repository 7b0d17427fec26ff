// A file read from its start to its end through the whole client with the package's disk cache,
// against the fake cloud, in each set-up a host may choose (a transport that blocks the client's
// thread, one that answers on its own thread, the client's cloud thread): in 16 KiB and 64 KiB
// reads, beside the single download of one read of the whole file, from a server that honours
// Range and from one that ignores it. Each reports the bytes the transport took off the wire per
// byte read ("moved_per_byte") and the downloads asked. SEQUENTIAL_READ_BENCH_SMOKE shrinks the
// file for the one-pass smoke run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/read_cost.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";
constexpr char kFileId[] = "stream1";
constexpr char kTitle[] = "stream.bin";
// A read of this many bytes asks the whole file at once.
constexpr int64_t kWholeFile = 0;

bool Smoke() { return std::getenv("SEQUENTIAL_READ_BENCH_SMOKE") != nullptr; }
int64_t FileSize() { return Smoke() ? (int64_t{4} << 20) : (int64_t{50} << 20); }

// Started once, and stopped with the program.
FakeCloud* Cloud() {
  static std::unique_ptr<FakeCloud> cloud = [] {
    std::string error;
    return FakeCloud::Start(&error);
  }();
  return cloud.get();
}

void SeedCloud(FakeCloud* cloud, bool ignores_range) {
  Json::Value options;
  options["download_range"] = ignores_range ? "ignore" : "honour";
  cloud->Reset(options);
  Json::Value seed;
  Json::Value root = SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, "");
  root["parents"] = Json::Value(Json::arrayValue);
  seed["files"].append(root);
  seed["about"]["rootFolderId"] = kRootId;
  Json::Value file = SeedFileJson(kFileId, kTitle, "application/octet-stream", kRootId);
  file["content_size"] = static_cast<Json::Int64>(FileSize());
  seed["files"].append(file);
  cloud->Seed(seed);
}

// Arguments: the set-up, the read size (kWholeFile: one read of the whole file) and whether the
// server ignores Range.
void BM_SequentialRead(benchmark::State& state) {
  FakeCloud* cloud = Cloud();
  if (cloud == nullptr) {
    state.SkipWithError("fake cloud not available");
    return;
  }
  const auto set_up = static_cast<ClientSetUp>(state.range(0));
  const int64_t size = FileSize();
  const int64_t piece = state.range(1) == kWholeFile ? size : state.range(1);
  SeedCloud(cloud, state.range(2) != 0);
  state.SetLabel(SetUpName(set_up));
  int64_t moved = 0;
  int64_t downloads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A client of its own each time: nothing of the file is cached yet.
    TempDir dir;
    const std::string database = dir.File("client.db");
    std::unique_ptr<EndToEndClient> client = MakeClientIn(
        set_up, CurlHttpTransport::AnswerOrder::kHeadFirst, *cloud, database, dir.File("content"));
    if (client->Start() != SUCCESS ||
        !client->RunUntil([&] { return StoresItemTitled(database, kTitle); })) {
      state.SkipWithError("the client never stored the file");
      break;
    }
    int64_t stable_id = 0;
    for (const auto& [id, item] : ReadStoredState(database).items) {
      if (item.title() == kTitle) stable_id = id;
    }
    state.ResumeTiming();
    const ReadCost cost = ReadSequentially(client.get(), cloud, kFileId, stable_id, size, piece);
    state.PauseTiming();
    if (cost.status != SUCCESS || static_cast<int64_t>(cost.bytes.size()) != size) {
      state.SkipWithError("the file did not read back whole");
      break;
    }
    moved += cost.moved;
    downloads += cost.downloads;
    client->Stop();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * size);
  const double iterations = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["moved_per_byte"] =
      static_cast<double>(moved) / (iterations * static_cast<double>(size));
  state.counters["downloads"] = static_cast<double>(downloads) / iterations;
}

void Cases(benchmark::internal::Benchmark* bench) {
  for (int64_t ignores_range : {0, 1}) {
    for (ClientSetUp set_up : {ClientSetUp::kBlockingTransport, ClientSetUp::kTransportThread,
                               ClientSetUp::kCloudThread}) {
      for (int64_t piece : {int64_t{16} << 10, int64_t{64} << 10, kWholeFile}) {
        bench->Args({static_cast<int64_t>(set_up), piece, ignores_range});
      }
    }
  }
  bench->ArgNames({"set_up", "read", "ignores_range"});
  if (Smoke()) bench->Iterations(1);
}
BENCHMARK(BM_SequentialRead)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brannic::testing
