// Running networks beside their floors. A chain of one-value Sigmoids, each into a blob of its
// own, at 1,000 to 40,000 operators: the time per operator should stay flat as the count grows,
// beside a floor that looks each name up in a plain map and stores one exponential. A Conv and
// a Sigmoid over 2^20 values, beside plain loops doing the same arithmetic: the cost of one unit
// of the work budget. Network files of a quarter, one and four million empty Sigmoids into new
// names, read and loaded as init and as predict network, beside a copy of their bytes: the
// peak resident memory of each (reset before it) beside the file's size.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nivra/nivra.h>

#include "testing/memory/ProcessMemory.h"
#include "testing/nivra/TestNetworks.h"

namespace {

using nivra::NetDef;
using nivra::OperatorDef;

using testsupport::sigmoidChain;

// Items: operators of a chain, multiply-adds of a Conv, values of a Sigmoid.
void setPerOperator(benchmark::State& state, int64_t count) {
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_SigmoidChain(benchmark::State& state) {
  const NetDef net = sigmoidChain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nivra::Workspace ws;
    ws.RunNetOnce(net);
    benchmark::DoNotOptimize(ws.bytes());
  }
  setPerOperator(state, state.range(0));
}
BENCHMARK(BM_SigmoidChain)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_SigmoidChainFloor(benchmark::State& state) {
  const NetDef net = sigmoidChain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::map<std::string, std::vector<float>> blobs;
    blobs["y0"] = {0.5f};
    for (size_t i = 1; i < net.op.size(); ++i) {
      const OperatorDef& op = net.op[i];
      const float x = blobs.find(op.input[0])->second[0];
      blobs[op.output[0]] = {1.0f / (1.0f + std::exp(-x))};
    }
    benchmark::DoNotOptimize(blobs.size());
  }
  setPerOperator(state, state.range(0));
}
BENCHMARK(BM_SigmoidChainFloor)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

constexpr int64_t kPlane = 1 << 14;
constexpr int64_t kChannels = 8;

// A Conv of 8 channels into 8 over a 2^14-value plane: 2^20 multiply-adds a run.
void BM_Conv(benchmark::State& state) {
  nivra::TensorCPU x;
  x.Resize({1, kChannels, 1, kPlane});
  std::vector<float> xs(kChannels * kPlane, 0.25f);
  std::copy(xs.begin(), xs.end(), x.mutable_data<float>());
  NetDef init;
  OperatorDef fill;
  fill.type = "GivenTensorFill";
  fill.output = {"w"};
  nivra::Argument shape, values;
  shape.name = "shape";
  shape.ints = {kChannels, kChannels, 1, 1};
  values.name = "values";
  values.floats.assign(kChannels * kChannels, 0.5f);
  fill.arg = {shape, values};
  init.op.push_back(fill);
  NetDef predict;
  predict.external_input = {"x"};
  OperatorDef conv;
  conv.type = "Conv";
  conv.input = {"x", "w"};
  conv.output = {"y"};
  predict.op.push_back(conv);
  predict.external_output = {"y"};
  nivra::Predictor predictor(init, predict);
  std::vector<nivra::TensorCPU*> outputs;
  for (auto _ : state) {
    predictor.run({&x}, &outputs);
    benchmark::DoNotOptimize(outputs[0]->data<float>());
  }
  setPerOperator(state, kChannels * kChannels * kPlane);
}
BENCHMARK(BM_Conv);

void BM_ConvFloor(benchmark::State& state) {
  std::vector<float> xs(kChannels * kPlane, 0.25f), w(kChannels * kChannels, 0.5f),
      ys(kChannels * kPlane);
  for (auto _ : state) {
    for (int64_t om = 0; om < kChannels; ++om) {
      float* y = ys.data() + om * kPlane;
      std::fill(y, y + kPlane, 0.0f);
      for (int64_t ic = 0; ic < kChannels; ++ic) {
        const float weight = w[om * kChannels + ic];
        const float* src = xs.data() + ic * kPlane;
        for (int64_t i = 0; i < kPlane; ++i) y[i] += weight * src[i];
      }
    }
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  setPerOperator(state, kChannels * kChannels * kPlane);
}
BENCHMARK(BM_ConvFloor);

// One Sigmoid over 2^20 values.
void BM_Sigmoid(benchmark::State& state) {
  nivra::TensorCPU x;
  x.Resize({kChannels * kChannels * kPlane / 8});
  std::vector<float> xs(x.size(), 0.25f);
  std::copy(xs.begin(), xs.end(), x.mutable_data<float>());
  NetDef predict;
  predict.external_input = {"x"};
  predict.op.push_back(testsupport::sigmoidOp("x", "y"));
  predict.external_output = {"y"};
  nivra::Predictor predictor(NetDef(), predict);
  std::vector<nivra::TensorCPU*> outputs;
  for (auto _ : state) {
    predictor.run({&x}, &outputs);
    benchmark::DoNotOptimize(outputs[0]->data<float>());
  }
  setPerOperator(state, x.size());
}
BENCHMARK(BM_Sigmoid);

void BM_SigmoidFloor(benchmark::State& state) {
  std::vector<float> xs(kChannels * kChannels * kPlane / 8, 0.25f), ys(xs.size());
  for (auto _ : state) {
    for (size_t i = 0; i < xs.size(); ++i) ys[i] = 1.0f / (1.0f + std::exp(-xs[i]));
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  setPerOperator(state, static_cast<int64_t>(xs.size()));
}
BENCHMARK(BM_SigmoidFloor);

// The file of an empty fill "x" and `count` Sigmoids of it, each into a name of its own, written
// a part at a time (the network itself would take gigabytes), once for each count.
const std::string& emptySigmoidsIntoNewNames(int64_t count) {
  static std::map<int64_t, std::string> files;
  std::string& bytes = files[count];
  if (!bytes.empty()) return bytes;
  NetDef part;
  part.op = {testsupport::fillOp("x", {0}, {})};
  bytes = part.SerializeAsString();
  part.op = {testsupport::sigmoidOp("x", "")};
  for (int64_t i = 0; i < count; ++i) {
    part.op[0].output[0] = "y" + std::to_string(i);
    bytes += part.SerializeAsString();
  }
  return bytes;
}

// The file's size, the peak resident memory since `resident` (the file's bytes among it) and
// how far it rose above that.
void reportMemory(benchmark::State& state, const std::string& file, double resident) {
  const double peak = static_cast<double>(testsupport::statusBytes("VmHWM"));
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.counters["peak_resident_bytes"] = peak;
  state.counters["peak_rise_bytes"] = peak - resident;
}

// Args: operators, 0 for the init network and 1 for the predict network.
void BM_HostileNetworkLoad(benchmark::State& state) {
  const std::string& file = emptySigmoidsIntoNewNames(state.range(0));
  const bool predict = state.range(1) == 1;
  std::string refusal;
  const double resident = static_cast<double>(testsupport::resetPeakResident());
  for (auto _ : state) {
    NetDef net;
    try {
      NIVRA_ENFORCE(net.ParseFromString(file), "not read");
      nivra::Predictor predictor(predict ? NetDef() : net, predict ? net : NetDef());
      predictor.checkInputs({});
      refusal = "loaded";
    } catch (const nivra::EnforceNotMet& e) {
      refusal = e.message();
    }
  }
  reportMemory(state, file, resident);
  state.SetLabel(refusal.substr(0, 60));
}
BENCHMARK(BM_HostileNetworkLoad)
    ->Args({250000, 0})
    ->Args({250000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({4000000, 0})
    ->Args({4000000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The floor: one copy of the file's bytes, what reading it takes.
void BM_HostileNetworkLoadFloor(benchmark::State& state) {
  const std::string& file = emptySigmoidsIntoNewNames(state.range(0));
  const double resident = static_cast<double>(testsupport::resetPeakResident());
  for (auto _ : state) {
    std::string copy = file;
    benchmark::DoNotOptimize(copy.data());
  }
  reportMemory(state, file, resident);
}
BENCHMARK(BM_HostileNetworkLoadFloor)
    ->Arg(250000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
