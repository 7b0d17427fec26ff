// One GetState round trip through the background-thread facade (the call posted to the core's
// thread, the answer posted back to the caller's event loop) beside its floor: a ping-pong of
// two threads over a mutex and condition variable, the least any two-hop hand-over costs.
// FACADE_BENCH_SMOKE keeps the smoke run to a few round trips.
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "client/common/background_thread_brannic_decorator.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "testing/filesync/event_loop_platform_delegate.h"
#include "testing/filesync/unsupported_brannic.h"

namespace brannic {
namespace {

bool Smoke() { return std::getenv("FACADE_BENCH_SMOKE") != nullptr; }

void Configure(benchmark::internal::Benchmark* bench) {
  if (Smoke()) bench->Iterations(20);
}

// Answers GetState at once, so only the facade's hops are timed.
class InstantCore : public UnsupportedBrannic {
 public:
  void GetState(StateCallback done) override { done(SUCCESS, SyncEngineActivityState()); }
};

void BM_FacadeGetStateRoundTrip(benchmark::State& state) {
  auto host = std::make_shared<testing::EventLoopPlatformDelegate>();
  BrannicComponents components;
  components.platform_delegate = host;
  components.use_background_thread = true;
  auto facade = BackgroundThreadBrannicDecoratorImpl::Create(
      components, [](const BrannicComponents&) { return std::make_shared<InstantCore>(); });
  for (auto _ : state) {
    bool answered = false;
    facade->GetState([&](Status, const SyncEngineActivityState&) { answered = true; });
    if (!host->RunUntil([&] { return answered; }, 10000)) {
      state.SkipWithError("no answer from the facade");
      break;
    }
  }
  facade->Shutdown();
  host->RunUntilIdle();
}
BENCHMARK(BM_FacadeGetStateRoundTrip)->Apply(Configure)->UseRealTime();

void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0;  // 1: the partner's turn, 2: its answer is back, -1: stop
  std::thread partner([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return turn == 1 || turn == -1; });
      if (turn == -1) return;
      turn = 2;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    changed.notify_all();
    changed.wait(lock, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    turn = -1;
  }
  changed.notify_all();
  partner.join();
}
BENCHMARK(BM_ConditionVariablePingPong)->Apply(Configure)->UseRealTime();

}  // namespace
}  // namespace brannic
