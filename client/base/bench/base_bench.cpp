// Costs of the client base beside their baselines: a context Yield+Resume round trip beside a raw
// fcontext jump pair and a thread hand-off; a posted task's round trip beside a bare
// condition-variable ping-pong; StringHash64 beside memcpy of the same bytes.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/context/detail/fcontext.hpp>

#include "client/base/execution_context.h"
#include "client/base/logging.h"
#include "client/base/string_hash.h"
#include "client/base/thread.h"
#include "testing/benchmarks/repeated_runs.h"

namespace {

namespace fctx = boost::context::detail;

// One iteration is two switches: Resume jumps into the body, which goes round its loop and yields
// back. Run returns at the first Yield, so flow and token are set before the timed loop starts.
void BM_ContextYieldResume(benchmark::State& state) {
  brannic::ExecutionContextPool pool;
  brannic::ExecutionContext* flow = nullptr;
  brannic::ExecutionContextToken token;
  bool stop = false;
  pool.Run([&](brannic::ExecutionContext* context) {
    flow = context;
    while (!stop) {
      // Resume marked the old token completed; yielding on it again would return at once, and the
      // loop would spin without ever switching back.
      token = brannic::ExecutionContextToken();
      context->Yield(&token);
    }
  });
  for (auto _ : state) flow->Resume(&token);
  // The body must end before the pool goes: cancelling it makes Yield return at once, so with stop
  // still false the loop would never finish.
  stop = true;
  flow->Resume(&token);
}
BENCHMARK(BM_ContextYieldResume)->Apply(testsupport::WithFastestRun);

// Must not return, as an fcontext function has no caller to return to. Each jump hands over the
// place the other side stopped at, which is the target of the next jump.
void BounceBack(fctx::transfer_t transfer) {
  for (;;) transfer = fctx::jump_fcontext(transfer.fctx, nullptr);
}

void BM_RawFcontextJumpPair(benchmark::State& state) {
  constexpr size_t kStack = 64 * 1024;
  std::unique_ptr<char[]> stack(new char[kStack]);
  // The stack grows downwards, so make_fcontext takes the address just past its upper end.
  fctx::fcontext_t target = fctx::make_fcontext(stack.get() + kStack, kStack, BounceBack);
  // A context is used up by jumping to it, so the one that comes back replaces it.
  for (auto _ : state) target = fctx::jump_fcontext(target, nullptr).fctx;
}
BENCHMARK(BM_RawFcontextJumpPair)->Apply(testsupport::WithFastestRun);

// Two threads pass a turn back and forth; one iteration is a round trip.
void BM_ConditionVariablePingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0;  // 0: main, 1: partner, 2: stop
  std::thread partner([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    // The partner can't go on until the wait below releases the mutex.
    changed.notify_all();
    changed.wait(lock, [&] { return turn == 0; });
  }
  {
    // Changed under the mutex, so the partner can't test the old value and then sleep through the
    // notification.
    std::lock_guard<std::mutex> lock(mutex);
    turn = 2;
  }
  changed.notify_all();
  partner.join();
}
// Measured in wall time, because CPU time of this thread alone would leave out the waiting.
BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime()->Apply(testsupport::WithFastestRun);

void BM_PostedTaskRoundTrip(benchmark::State& state) {
  brannic::Thread thread("bench", nullptr);
  brannic::Location location("Bench", "client/base/bench/base_bench", 1);
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  for (auto _ : state) {
    thread.PostTask(location, [&] {
      std::lock_guard<std::mutex> lock(mutex);
      ran = true;
      done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a task that ran before this wait began as well as spurious wakeups.
    done.wait(lock, [&] { return ran; });
    ran = false;
  }
}
BENCHMARK(BM_PostedTaskRoundTrip)->UseRealTime()->Apply(testsupport::WithFastestRun);

// Repeatable, non-constant input: bytes 0 and 2 are 7 and 13, the latter being 2 * 131 + 7 = 269
// cut to its low byte.
std::vector<char> Input(size_t size) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  return bytes;
}

void BM_StringHash64(benchmark::State& state) {
  std::vector<char> bytes = Input(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(brannic::StringHash64(bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringHash64)->Arg(16)->Arg(64)->Arg(1024)->Apply(testsupport::WithFastestRun);

void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<char> bytes = Input(state.range(0));
  std::vector<char> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    // Together with the clobber, makes the compiler assume the copy is read, so it can't drop the
    // memcpy.
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemcpySameBytes)->Arg(16)->Arg(64)->Arg(1024)->Apply(testsupport::WithFastestRun);

}  // namespace
