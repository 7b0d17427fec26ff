// Content on its way into the file-backed cache, each beside its floor in the same program: a
// revision downloaded in 64 KiB chunks through the fetch content flow beside a plain sequential
// write of the same bytes, and 4 KiB client writes through the write content task beside
// pwrite of 128 KiB blocks. CONTENT_BENCH_SMOKE shrinks the sizes for the one-pass smoke run.
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/sync/content_context_impl.h"
#include "client/sync/fetch_content_flow.h"
#include "client/sync/synchronous_store_calls.h"
#include "client/sync/write_content_flow.h"
#include "testing/filesync/borrowed.h"
#include "testing/filesync/chunk_feed_store.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/file_content_cache.h"
#include "testing/filesync/sync_store_harness.h"
#include "testing/filesync/temp_dir.h"

namespace brannic {
namespace {

// The loops below step by these sizes with no handling of a remainder, so each total must be a
// whole multiple of its step. 4 MiB is 64 chunks and 1 GiB is 16,384; 1 MiB is 256 client writes
// or 8 blocks, and 64 MiB is 16,384 client writes or 512 blocks.
constexpr int64_t kChunk = 65536;
constexpr int64_t kClientWrite = 4096;
constexpr int64_t kBlock = 131072;

// Only the variable's presence counts: set to "0" or to nothing, it still shrinks the sizes.
bool Smoke() { return std::getenv("CONTENT_BENCH_SMOKE") != nullptr; }
int64_t RevisionSize() { return Smoke() ? (int64_t{4} << 20) : (int64_t{1} << 30); }
int64_t WrittenSize() { return Smoke() ? (int64_t{1} << 20) : (int64_t{64} << 20); }

// Built on the first call and never destroyed, so the reference stays valid for the whole run and
// the pattern is made only once.
const std::string& ChunkBytes() {
  static const std::string* const bytes = new std::string(testing::Pattern(kChunk));
  return *bytes;
}

// Floor: the same bytes written in order to a plain file.
void BM_SequentialFileWrite(benchmark::State& state) {
  const int64_t size = RevisionSize();
  testing::TempDir dir;
  const std::string path = dir.File("plain");
  for (auto _ : state) {
    // Truncating here and unlinking below make each pass start from an empty file. There is no
    // fsync, so the floor does not include forcing the bytes to disk.
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    for (int64_t at = 0; at < size; at += kChunk) {
      // A short write counts as a failure too, and so does a failed open, since writing to
      // descriptor -1 returns -1.
      if (write(fd, ChunkBytes().data(), kChunk) != kChunk) state.SkipWithError("write failed");
    }
    close(fd);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
// Wall time also counts the time spent blocked on the file, which CPU time would leave out.
BENCHMARK(BM_SequentialFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchFlowIntoFileCache(benchmark::State& state) {
  const int64_t size = RevisionSize();
  auto runner = std::make_shared<testing::QueuedTaskRunner>();
  testing::FakeClock clock;
  ExecutionContextPool pool;
  for (auto _ : state) {
    testing::FileContentCache cache;
    testing::ChunkFeedStore feed;
    // The 9 given here is the id under which the content is looked up and removed in the cache at
    // the end of the pass.
    ContentContextImpl context(OPEN_FOR_PREFETCH, 1, "f", 9, "r", size, true, false, true, false,
                               "", false, "", nullptr);
    FetchContentFlowImpl flow(&context, 2, 0, size, false, &cache, &feed, 1, nullptr, nullptr,
                              nullptr, nullptr, runner, &clock);
    Status result = UNKNOWN_STATUS;
    bool ended = false;
    // Run has to come back while RunInternal still waits for its download, because the chunks are
    // fed further down on this same thread. The lambda writes to locals of this pass, so the pass
    // must not end before `ended` is set.
    pool.Run([&](ExecutionContext* running) {
      result = flow.RunInternal(running);
      ended = true;
    });
    // The flow has to ask for its download first: back() on an empty list would be undefined.
    runner->RunUntil([&] { return !feed.downloads.empty(); });
    for (int64_t at = 0; at < size; at += kChunk) {
      // One chunk is handed over and the runner is then emptied before the next, so queued tasks
      // do not pile up over the 16,384 chunks of a full run.
      feed.downloads.back().chunks(DataBuffer(ChunkBytes().data(), kChunk));
      while (runner->queued() > 0) runner->RunNext();
    }
    feed.End(SUCCESS);
    runner->RunUntil([&] { return ended; });
    // The size is checked beside the status, because a flow that stored too few bytes would
    // otherwise report a throughput it never reached.
    if (result != SUCCESS || cache.GetSize(9) != size) state.SkipWithError("fetch failed");
    cache.Remove({9});
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FetchFlowIntoFileCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: pwrite of 128 KiB blocks, the batches the write task moves into the cache.
void BM_PwriteBlocks(benchmark::State& state) {
  const int64_t size = WrittenSize();
  testing::TempDir dir;
  const std::string path = dir.File("plain");
  const std::string block = testing::Pattern(kBlock);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // With 64 MiB this makes 512 calls, where the write task benchmark runs 16,384 tasks for the
    // same bytes.
    for (int64_t at = 0; at < size; at += kBlock) {
      if (pwrite(fd, block.data(), kBlock, at) != kBlock) state.SkipWithError("pwrite failed");
    }
    close(fd);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PwriteBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTaskSmallWrites(benchmark::State& state) {
  const int64_t size = WrittenSize();
  testing::SyncStoreHarness harness(testing::StoreAnswers::kInsideCall);
  testing::FakeClock clock;
  fenwel::ds::Item item = testing::MakeLocalItem(7);
  item.set_editable(true);
  bool seeded = false;
  // The item is stored once, before the timing, and shared by all passes; only the cache and the
  // content context are new in each pass.
  harness.Start([&](ExecutionContext* context) {
    OwnedItem stored;
    PersistItemAndWait(harness.store(), context, &stored, item, PersistItemsOptions(), false);
    seeded = true;
  });
  harness.RunUntil([&] { return seeded; });
  const std::string bytes = testing::Pattern(kClientWrite);
  for (auto _ : state) {
    // Declared before the environment and the context, so it is destroyed after both of them.
    testing::FileContentCache cache;
    SyncTaskEnvironment environment;
    environment.local_store = harness.store();
    environment.pool = harness.pool();
    environment.content_cache = Borrowed(&cache);
    environment.task_runner = harness.runner();
    environment.clock = &clock;
    auto context = std::make_shared<ContentContextImpl>(OPEN_FOR_READ, 7, "", 9, "", -1, true, true,
                                                        true, false, "", false, "", nullptr);
    // One context serves every write of the pass, and the offsets rise without gaps: 0, 4096, 8192
    // and so on.
    for (int64_t at = 0; at < size; at += kClientWrite) {
      // The task lives on the stack and its callback refers to `done`, so the loop waits for each
      // write to finish before it starts the next.
      WriteContentTaskImpl task(SyncTaskName("WriteContentTask"), context, WRITE, at,
                                DataBuffer(bytes.data(), kClientWrite), environment);
      bool done = false;
      task.Run([&](SyncTaskResult result) {
        if (result.status != SUCCESS) state.SkipWithError("write failed");
        done = true;
      });
      harness.RunUntil([&] { return done; });
    }
    // No flush stands between the last write and this check, so it passes only if the last task
    // has already brought its bytes into the cache.
    if (cache.GetSize(9) != size) state.SkipWithError("short content");
    cache.Remove({9});
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_WriteTaskSmallWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brannic
