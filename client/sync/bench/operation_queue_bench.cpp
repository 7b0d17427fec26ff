// AddOperation in a queue of 10,000 operations: a new file at the bottom of a 50-level chain of
// queued folders (a walk of 50 ancestors and a search along their links), a new file in a flat
// queued folder that already holds back 9,950 files (the folder's row is rewritten with every
// successor), and the floor: the same add into an empty queue. Each add is erased again so the
// queue stays the same size.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/common/item_util.h"
#include "client/sync/operation_queue/operation_queue.h"

namespace brannic {
namespace {

constexpr int64_t kChainDepth = 50;
constexpr int64_t kFlatFolder = 100000;
constexpr int64_t kQueued = 10000;

Operation Create(int64_t stable_id, int64_t parent, const char* mime) {
  Operation op;
  op.set_stable_id(stable_id);
  fenwel::ds::Item* item = op.mutable_final_item();
  item->set_id("");
  item->set_stable_id(stable_id);
  item->set_title("Item " + std::to_string(stable_id));
  item->set_mime_type(mime);
  if (parent != 0) item->add_parent_stable_id(parent);
  return op;
}

// Chain folders 1..50 (each inside the one before), the flat folder, and its files, all queued.
std::unique_ptr<OperationQueue> MakeQueue(bool filled) {
  std::unique_ptr<OperationQueue> queue;
  OperationQueue::Load(nullptr, nullptr, {}, std::make_shared<FolderParentMap>(), &queue);
  if (!filled) return queue;
  for (int64_t level = 1; level <= kChainDepth; ++level) {
    queue->AddOperation(queue->end(), Create(level, level - 1, kFolderMimeType));
  }
  queue->AddOperation(queue->end(), Create(kFlatFolder, 0, kFolderMimeType));
  for (int64_t file = queue->Size(); file < kQueued; ++file) {
    queue->AddOperation(queue->end(), Create(kFlatFolder + 1 + file, kFlatFolder, "text/plain"));
  }
  queue->TakePendingMutations();
  return queue;
}

void AddAndErase(benchmark::State& state, OperationQueue* queue, int64_t parent) {
  const Operation file = Create(500000, parent, "text/plain");
  for (auto _ : state) {
    Status status = queue->AddOperation(queue->end(), file);
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    queue->Erase(std::prev(queue->end()));
    queue->TakePendingMutations();
    state.ResumeTiming();
  }
  state.counters["queued"] = queue->Size();
}

void BM_AddUnderChain(benchmark::State& state) {
  auto queue = MakeQueue(true);
  AddAndErase(state, queue.get(), kChainDepth);
}
BENCHMARK(BM_AddUnderChain);

void BM_AddInFlatFolder(benchmark::State& state) {
  auto queue = MakeQueue(true);
  AddAndErase(state, queue.get(), kFlatFolder);
}
BENCHMARK(BM_AddInFlatFolder);

void BM_AddToEmptyQueueFloor(benchmark::State& state) {
  auto queue = MakeQueue(false);
  AddAndErase(state, queue.get(), kChainDepth);
}
BENCHMARK(BM_AddToEmptyQueueFloor);

}  // namespace
}  // namespace brannic

BENCHMARK_MAIN();
