// Saving one file through the disk content cache (open for write, writes of 128 KiB, close)
// beside its floor: the same bytes written with pwrite and made durable with fdatasync, as any
// cache that keeps a file over a crash must at least do. The ratio is what the cache's own
// bookkeeping (its writing mark and the record of what it holds) adds per saved file. Saving a
// recorded file again with many small writes over one block, beside the same writes made durable
// bare: the ratio is what keeping the recorded bytes before they change costs, once a block a save
// however many writes land in it. DISK_CACHE_BENCH_SMOKE keeps the smoke run to a few files.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "client/common/disk_content_cache.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

constexpr int64_t kChunk = 131072;

void Configure(benchmark::internal::Benchmark* bench) {
  bench->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
  if (std::getenv("DISK_CACHE_BENCH_SMOKE") != nullptr) bench->Iterations(5);
}

void BM_CacheSavesAFile(benchmark::State& state) {
  testing::TempDir dir;
  auto cache = DiskContentCache::Create(dir.File("content"));
  // No runner: each call is answered inside it.
  cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr, [](Status, int64_t) {});
  const std::string bytes(static_cast<size_t>(state.range(0)), 'b');
  int64_t id = 1;
  for (auto _ : state) {
    ContentCache::Handle handle = 0;
    cache->OpenForWrite(id++, [&](Status, ContentCache::Handle made) { handle = made; });
    for (int64_t at = 0; at < state.range(0); at += kChunk) {
      const int64_t length = std::min<int64_t>(kChunk, state.range(0) - at);
      DataBufferList chunks;
      chunks.PushBack(DataBuffer(bytes.data() + at, length));
      cache->Write(std::move(chunks), at, handle, [](Status status) {
        if (status != SUCCESS) std::abort();
      });
    }
    cache->CloseReader(handle, [](Status status) {
      if (status != SUCCESS) std::abort();
    });
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CacheSavesAFile)->Apply(Configure);

void BM_BareDurableFileWrite(benchmark::State& state) {
  testing::TempDir dir;
  const std::string bytes(static_cast<size_t>(state.range(0)), 'b');
  int64_t id = 1;
  for (auto _ : state) {
    const int fd = open(dir.File(std::to_string(id++)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    for (int64_t at = 0; at < state.range(0); at += kChunk) {
      const int64_t length = std::min<int64_t>(kChunk, state.range(0) - at);
      if (pwrite(fd, bytes.data() + at, static_cast<size_t>(length), at) != length) std::abort();
    }
    if (fdatasync(fd) != 0) std::abort();
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareDurableFileWrite)->Apply(Configure);

constexpr int64_t kRecordedSize = 4 << 20;
constexpr int64_t kSmallWrite = 4096;

void ConfigureRewrites(benchmark::internal::Benchmark* bench) {
  bench->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond)->UseRealTime();
  if (std::getenv("DISK_CACHE_BENCH_SMOKE") != nullptr) bench->Iterations(5);
}

// Writes of 4 KiB, as many as the argument, spread over the first 1 MiB block of a recorded 4 MiB
// file, then its close.
void BM_CacheRewritesOneBlockOfARecordedFile(benchmark::State& state) {
  testing::TempDir dir;
  auto cache = DiskContentCache::Create(dir.File("content"));
  cache->Initialize(options::ContentCacheOptions(), nullptr, nullptr, [](Status, int64_t) {});
  const std::string bytes(static_cast<size_t>(kRecordedSize), 'r');
  const auto save = [&](int64_t writes, int64_t length) {
    ContentCache::Handle handle = 0;
    cache->OpenForWrite(1, [&](Status, ContentCache::Handle made) { handle = made; });
    for (int64_t write = 0; write < writes; ++write) {
      DataBufferList chunks;
      chunks.PushBack(DataBuffer(bytes.data(), length));
      const int64_t at = writes == 1 ? 0 : write * ((int64_t{1} << 20) - length) / (writes - 1);
      cache->Write(std::move(chunks), at, handle, [](Status status) {
        if (status != SUCCESS) std::abort();
      });
    }
    cache->CloseReader(handle, [](Status status) {
      if (status != SUCCESS) std::abort();
    });
  };
  save(1, kRecordedSize);
  for (auto _ : state) save(state.range(0), kSmallWrite);
  state.SetBytesProcessed(state.iterations() * state.range(0) * kSmallWrite);
}
BENCHMARK(BM_CacheRewritesOneBlockOfARecordedFile)->Apply(ConfigureRewrites);

void BM_BareDurableRewritesOfOneBlock(benchmark::State& state) {
  testing::TempDir dir;
  const std::string bytes(static_cast<size_t>(kRecordedSize), 'r');
  const int fd = open(dir.File("1").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != kRecordedSize || fdatasync(fd) != 0) {
    std::abort();
  }
  const int64_t writes = state.range(0);
  for (auto _ : state) {
    for (int64_t write = 0; write < writes; ++write) {
      const int64_t at = write * ((int64_t{1} << 20) - kSmallWrite) / (writes - 1);
      if (pwrite(fd, bytes.data(), kSmallWrite, at) != kSmallWrite) std::abort();
    }
    if (fdatasync(fd) != 0) std::abort();
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * writes * kSmallWrite);
}
BENCHMARK(BM_BareDurableRewritesOfOneBlock)->Apply(ConfigureRewrites);

}  // namespace
}  // namespace brannic
