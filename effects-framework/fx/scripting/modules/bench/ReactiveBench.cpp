// The cost of the reactive graph against the plain arithmetic it stands for: one tick of chained
// and tree-shaped "Sum"/"Mul" components beside a C++ loop computing the same value, the chain
// read over a pin (which a read leaves to the tick) beside it over a constant, and
// operators built from a script loop beside the same chain built by a native loop and the same
// number of trivial native calls. Building grows linearly, so 10,000 operators cost about ten
// times 1,000. And the idle tick of a graph holding only signals a script made and dropped but
// its engine has not collected yet, beside the tick of an empty graph: nothing observes them,
// whatever they are connected to, so they cost nothing. Collecting dropped signals that share one
// source beside as many over sources of their own: linear in their number either way. And the tick
// after 10,000 frames of a script making ten smoothings a frame, which run every tick until
// collected. REACTIVE_BENCH_SMOKE shrinks those two to sizes that take a moment, for the one-pass
// smoke run.
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/ConstantSignals.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/JscScripting.h"
#include "effects-framework/fx/scripting/ScriptExecutor.h"
#include "effects-framework/fx/scripting/modules/reactive/OperatorRoutines.h"

namespace {

using namespace plimo;

bool smoke() { return std::getenv("REACTIVE_BENCH_SMOKE") != nullptr; }
using fx::reactive::Inputs;
using fx::reactive::Scalar;
using fx::reactive::Signal;

double sum(double a, double b) { return a + b; }
double mul(double a, double b) { return a * b; }

Signal<Scalar> binary(fx::reactive::ReactiveContext& context, bool add, const Signal<Scalar>& a,
                      const Signal<Scalar>& b) {
  return fx::reactive::createOperatorSignal<Inputs<Scalar, Scalar>, Scalar>(
      context, add ? sum : mul, add ? "Sum" : "Mul", a, b);
}

Signal<Scalar> constant(double value) {
  return Signal<Scalar>(fx::reactive::details::makeConstantScalarSignal(value));
}

// x = (x + 1) * 1.000001, n times over, alternating Sum and Mul.
void BM_TickChain(benchmark::State& state) {
  fx::reactive::ReactiveContext context;
  Signal<Scalar> last = constant(1);
  for (int64_t i = 0; i < state.range(0); ++i) {
    last = binary(context, i % 2 == 0, last, constant(i % 2 == 0 ? 1 : 1.000001));
  }
  context.tick();
  for (auto _ : state) {
    context.tick();
    benchmark::DoNotOptimize(last.value());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TickChain)->Arg(1000)->Arg(3000)->Arg(10000);

void BM_PlainChain(benchmark::State& state) {
  for (auto _ : state) {
    double x = 1;
    for (int64_t i = 0; i < state.range(0); ++i) {
      benchmark::DoNotOptimize(x = i % 2 == 0 ? sum(x, 1) : mul(x, 1.000001));
    }
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainChain)->Arg(1000)->Arg(3000)->Arg(10000);

// The same chain over a pin of a counting source instead of a constant, read after each tick: the
// pin runs every tick and only the tick steps it, so the read walks the chain and stops there.
// Beside BM_TickChain, the cost of telling where a read stops.
void BM_ReadChainOverAPin(benchmark::State& state) {
  fx::reactive::ReactiveContext context;
  const Signal<Scalar> counter = fx::reactive::createScalarSignal(
      context, [n = 0.0]() mutable { return ++n; }, "Counter");
  Signal<Scalar> last = fx::reactive::createScalarMapSignal(
      context, counter.impl(),
      [pinned = std::optional<double>()](double x) mutable {
        if (!pinned) pinned = x;
        return *pinned;
      },
      "Pin");
  for (int64_t i = 0; i < state.range(0); ++i) {
    last = binary(context, i % 2 == 0, last, constant(i % 2 == 0 ? 1 : 1.000001));
  }
  context.tick();
  for (auto _ : state) {
    context.tick();
    benchmark::DoNotOptimize(last.value());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadChainOverAPin)->Arg(1000)->Arg(3000)->Arg(10000);

// A balanced tree: leaves are constants, inner nodes alternate Sum and Mul by level.
void BM_TickTree(benchmark::State& state) {
  fx::reactive::ReactiveContext context;
  std::vector<Signal<Scalar>> level;
  for (int64_t i = 0; i < state.range(0); ++i) level.push_back(constant(1.0 + 1e-6 * i));
  int64_t operators = 0;
  for (bool add = true; level.size() > 1; add = !add) {
    std::vector<Signal<Scalar>> next;
    for (size_t i = 0; i + 1 < level.size(); i += 2) {
      next.push_back(binary(context, add, level[i], level[i + 1]));
      ++operators;
    }
    if (level.size() % 2 == 1) next.push_back(level.back().clone());
    level = std::move(next);
  }
  context.tick();
  for (auto _ : state) {
    context.tick();
    benchmark::DoNotOptimize(level[0].value());
  }
  state.SetItemsProcessed(state.iterations() * operators);
}
BENCHMARK(BM_TickTree)->Arg(1000)->Arg(3000)->Arg(10000);

void BM_PlainTree(benchmark::State& state) {
  std::vector<double> leaves;
  for (int64_t i = 0; i < state.range(0); ++i) leaves.push_back(1.0 + 1e-6 * i);
  int64_t operators = 0;
  for (auto _ : state) {
    std::vector<double> level = leaves;
    operators = 0;
    for (bool add = true; level.size() > 1; add = !add) {
      size_t out = 0;
      for (size_t i = 0; i + 1 < level.size(); i += 2, ++operators) {
        level[out++] = add ? sum(level[i], level[i + 1]) : mul(level[i], level[i + 1]);
      }
      if (level.size() % 2 == 1) level[out++] = level.back();
      level.resize(out);
    }
    benchmark::DoNotOptimize(level[0]);
  }
  state.SetItemsProcessed(state.iterations() * operators);
}
BENCHMARK(BM_PlainTree)->Arg(1000)->Arg(3000)->Arg(10000);

void BM_IdleTickEmptyGraph(benchmark::State& state) {
  fx::reactive::ReactiveContext context;
  context.tick();
  for (auto _ : state) context.tick();
}
BENCHMARK(BM_IdleTickEmptyGraph);

// The "Value" sources of R.val(i), none connected or read.
void BM_IdleTickWithDroppedSignals(benchmark::State& state) {
  fx::reactive::ReactiveContext context;
  std::vector<Signal<Scalar>> uncollected;
  for (int64_t i = 0; i < state.range(0); ++i) {
    uncollected.push_back(fx::reactive::createScalarSignal(
        context, [i] { return static_cast<double>(i); }, "Value"));
  }
  context.tick();
  for (auto _ : state) context.tick();
  state.counters["components"] = static_cast<double>(context.graph()->root()->getChildren().size());
}
BENCHMARK(BM_IdleTickWithDroppedSignals)->Arg(5000);

class Assets : public fx::scripting::IScriptAssetProvider {
 public:
  std::string getScript(const std::string&) override {
    return "var R = require('Reactive'), S = require('Animation').samplers;"
           "function hollow(options) { try { S.polyline(options); } catch (e) { return e; } }"
           "function build(n) { var s = R.val(0); for (var i = 0; i < n; i++) s = s.add(1);"
           "  return s; }"
           "function callNative(n) { for (var i = 0; i < n; i++) nativeNoop(i); }"
           // Signals made and dropped, one shape each.
           "function drop(shape, n) {"
           "  var F = require('FaceTracking'), T = require('Time'), H = require('HandTracking');"
           "  for (var i = 0; i < n; i++) {"
           "    if (shape == 0) R.val(i).add(1);"
           "    else if (shape == 1) T.ms.mul(i);"
           "    else if (shape == 2) { var f = F.face(0); f.mouth.center.x; f.transform.x; }"
           "    else if (shape == 3) F.face(0).point(0.5, 0.5).x;"
           "    else if (shape == 4) R.once();"
           "    else if (shape == 6) H.getHand(0).x.add(1);"
           "    else R.val(1);"
           "  }"
           "}"
           "var smoothClock = require('Time').ms;"
           "function smoothings(n) { for (var i = 0; i < n; i++) smoothClock.expSmooth(100); }";
  }
};

class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

// An executor running the Reactive module, as effects get it.
struct ScriptBench {
  ScriptBench() {
    auto manifest = std::make_shared<manifest::Manifest>();
    auto document = std::make_shared<fx::model::Document>();
    document->script.fileName = "effect.js";
    executor = std::make_unique<fx::scripting::ScriptExecutor>(
        log, log, manifest, versioning::Version(versioning::VersionNumber{1, 0}), document, &host,
        assets, std::make_shared<services::EffectServiceProvider>(), events, nullptr,
        std::make_shared<platform::TimeProvider>());
    fx::IScriptingContext& context = *executor->scriptingContext();
    auto noop = context.createNativeObject("nativeNoop");
    noop->setCallable([](fx::INativeScriptingObject&, fx::IScriptingObject*,
                         std::vector<fx::ScriptingValue>) -> fx::ScriptingValue {
      return fx::ScriptingValueUndefined();
    });
    context.getGlobalObject()->setProperty(
        "nativeNoop", fx::ScriptingValue(std::shared_ptr<fx::IScriptingObject>(noop)));
  }
  void run(const std::string& source) { executor->scriptingContext()->evaluate(source, "bench"); }

  NullLogger log;
  fx::jsc::ScriptingHost host{nullptr};
  Assets assets;
  fx::model::DocumentEventsBase events;
  std::unique_ptr<fx::scripting::ScriptExecutor> executor;
};

// The idle tick of an executor whose script made and dropped signals of one shape that its engine
// has not collected yet, beside the same executor holding none (shape -1): nothing observes them,
// so each shape costs what the empty graph does.
void BM_IdleTickAfterDroppedShape(benchmark::State& state) {
  ScriptBench bench;
  const int64_t shape = state.range(0);
  if (shape >= 0) {
    bench.run("drop(" + std::to_string(shape) + ", " + std::to_string(state.range(1)) + ");");
  }
  fx::reactive::ReactiveContext& context = *bench.executor->reactiveContext();
  bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
  context.tick();
  for (auto _ : state) context.tick();
  state.counters["components"] = static_cast<double>(context.graph()->root()->getChildren().size());
}
// Shapes: none; R.val(i).add(1); T.ms.mul(i); a face's mouth.center.x and transform.x;
// F.face(0).point(0.5, 0.5).x; R.once().
BENCHMARK(BM_IdleTickAfterDroppedShape)
    ->ArgNames({"shape", "n"})
    ->Args({-1, 0})
    ->Args({0, 2500})
    ->Args({1, 3500})
    ->Args({2, 10000})
    ->Args({3, 4500})
    ->Args({4, 5000});

// Collecting 20,000 dropped signals and the update that removes their components: event sources
// (R.once()) beside value sources (R.val(1)); removal is linear either way.
void BM_CollectDropped(benchmark::State& state) {
  ScriptBench bench;
  const std::string make = "drop(" + std::to_string(state.range(0)) + ", 20000);";
  for (auto _ : state) {
    state.PauseTiming();
    bench.run(make);
    bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
    state.ResumeTiming();
    bench.executor->scriptingContext()->collectGarbage();
    bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
  }
  state.counters["components"] =
      static_cast<double>(bench.executor->reactiveContext()->graph()->root()->getChildren().size());
}
BENCHMARK(BM_CollectDropped)->ArgName("shape")->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

// Milliseconds to collect n dropped signals of one shape and remove their components.
double collectMs(ScriptBench& bench, int shape, int64_t n) {
  bench.run("drop(" + std::to_string(shape) + ", " + std::to_string(n) + ");");
  bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
  const auto start = std::chrono::steady_clock::now();
  bench.executor->scriptingContext()->collectGarbage();
  bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Collecting n dropped H.getHand(0).x.add(1), which all share the hand's source, beside n
// dropped R.val(i).add(1), each over its own: linear in n either way, so the ratio stays put as
// n grows.
void BM_CollectDroppedOnASharedSource(benchmark::State& state) {
  ScriptBench bench;
  double shared = 0;
  double unshared = 0;
  for (auto _ : state) {
    shared += collectMs(bench, 6, state.range(0));
    unshared += collectMs(bench, 0, state.range(0));
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["shared_ms"] = shared / runs;
  state.counters["unshared_ms"] = unshared / runs;
  state.counters["ratio"] = shared / unshared;
}
BENCHMARK(BM_CollectDroppedOnASharedSource)
    ->ArgName("n")
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (smoke()) {
        b->Arg(2000);
      } else {
        b->Arg(20000)->Arg(50000)->Arg(200000);
      }
    })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The tick of an executor whose script made ten smoothings of the clock in each of 10,000
// frames and dropped them, collected only as its engine chooses; beside the first frame's tick.
// A smoothing runs every tick until it is collected, so the tick stays bounded only as long as
// the engine collects.
void BM_TickAfterTenSmoothingsAFrame(benchmark::State& state) {
  ScriptBench bench;
  fx::reactive::ReactiveContext& context = *bench.executor->reactiveContext();
  const auto frame = [&] {
    bench.run("smoothings(10);");
    bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
  };
  const auto tickMs = [&] {
    const auto start = std::chrono::steady_clock::now();
    context.tick();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  frame();
  const double first = tickMs();
  const auto made = std::chrono::steady_clock::now();
  for (int i = 1; i < state.range(0); ++i) frame();
  state.counters["frames_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
  for (auto _ : state) context.tick();
  state.counters["first_tick_ms"] = first;
  state.counters["last_tick_ms"] = tickMs();
  state.counters["components"] = static_cast<double>(context.graph()->root()->getChildren().size());
}
BENCHMARK(BM_TickAfterTenSmoothingsAFrame)
    ->ArgName("frames")
    ->Apply([](benchmark::internal::Benchmark* b) {
      if (smoke()) {
        b->Arg(100)->Iterations(10);
      } else {
        b->Arg(10000)->Iterations(1000);
      }
    })
    ->Unit(benchmark::kMicrosecond);

void BM_BuildOperatorsFromScript(benchmark::State& state) {
  ScriptBench bench;
  const std::string build = "var built = build(" + std::to_string(state.range(0)) + ");";
  for (auto _ : state) {
    bench.run(build);
    state.PauseTiming();
    bench.run("built = null;");
    bench.executor->scriptingContext()->collectGarbage();
    bench.executor->update(fx::UpdateInput(), services::EffectDataSnapshot());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildOperatorsFromScript)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The chain the script builds, R.val(0) and n times add(1), built from C++.
void BM_BuildOperatorsNative(benchmark::State& state) {
  fx::reactive::ReactiveContext context;
  for (auto _ : state) {
    Signal<Scalar> last = fx::reactive::createScalarSignal(
        context, [] { return 0.0; }, "Value");
    for (int64_t i = 0; i < state.range(0); ++i) last = binary(context, true, last, constant(1));
    state.PauseTiming();
    last = constant(0);
    context.tick();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildOperatorsNative)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Arrays that claim 2^24 elements but hold none: each call fails at the first element read.
void BM_HollowSamplerClaims(benchmark::State& state) {
  ScriptBench bench;
  for (auto _ : state) {
    bench.run(
        "hollow({keyframes: {length: 16777216}});"
        "hollow({keyframes: [0, 1], knots: {length: 16777216}});");
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_HollowSamplerClaims)->Unit(benchmark::kMillisecond);

void BM_TrivialNativeCallsFromScript(benchmark::State& state) {
  ScriptBench bench;
  for (auto _ : state) bench.run("callNative(10000);");
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TrivialNativeCallsFromScript)->Unit(benchmark::kMillisecond);

}  // namespace
