// A flow's waiting store call beside its floor, a bare Yield and Resume of an execution context:
// the adapter adds the shared result slot and the answer callback to the same two switches. A
// third figure is the adapter over the real facade and SQLite store answering inside the call.
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include "client/sync/synchronous_store_calls.h"
#include "testing/filesync/sync_store_harness.h"

namespace brannic {
namespace {

// Floor: each iteration resumes a context that yields again at once.
void BM_BareYieldResume(benchmark::State& state) {
  ExecutionContextPool pool;
  ExecutionContext* context = nullptr;
  ExecutionContextToken* waiting = nullptr;
  bool stop = false;
  pool.Run([&](ExecutionContext* running) {
    context = running;
    while (!stop) {
      ExecutionContextToken token;
      waiting = &token;
      running->Yield(&token);
    }
  });
  for (auto _ : state) context->Resume(waiting);
  stop = true;
  context->Resume(waiting);
}
BENCHMARK(BM_BareYieldResume);

// A store that keeps its callback; the benchmark loop answers it, as the engine thread would.
struct DeferredStore {
  void GetValue(std::function<void(Status, int64_t)> done) { pending = std::move(done); }
  std::function<void(Status, int64_t)> pending;
};

void BM_AdapterCallAnsweredLater(benchmark::State& state) {
  ExecutionContextPool pool;
  DeferredStore store;
  bool stop = false;
  int64_t sum = 0;
  pool.Run([&](ExecutionContext* context) {
    while (!stop) {
      int64_t value = 0;
      CallAndWait<int64_t>(
          context, [&](auto answer) { store.GetValue(std::move(answer)); }, &value);
      sum += value;
    }
  });
  for (auto _ : state) {
    auto answer = std::move(store.pending);
    answer(SUCCESS, 1);
  }
  stop = true;
  auto answer = std::move(store.pending);
  answer(SUCCESS, 0);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_AdapterCallAnsweredLater);

void BM_AdapterOverFacadeCounterRead(benchmark::State& state) {
  testing::SyncStoreHarness harness(testing::StoreAnswers::kInsideCall);
  bool ended = false;
  harness.Start([&](ExecutionContext* context) {
    int64_t value = 0;
    for (auto _ : state) {
      IncrementLocalCounterAndWait(harness.store(), context, &value, 0);
      benchmark::DoNotOptimize(value);
    }
    ended = true;
  });
  harness.RunUntil([&] { return ended; });
}
BENCHMARK(BM_AdapterOverFacadeCounterRead);

}  // namespace
}  // namespace brannic

BENCHMARK_MAIN();
