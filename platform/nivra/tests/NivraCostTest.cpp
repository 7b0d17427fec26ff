// What a call into the runtime costs, counted rather than timed: this test's copy of the runtime
// counts every branch it takes through the compiler's trace-pc hook, and the replaced operator
// new counts every byte the process allocates and every byte it holds.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "platform/nivra/nivra_internal.h"
#include "testing/nivra/TestNetworks.h"

namespace {
uint64_t branches = 0;
uint64_t allocated = 0;
// The bytes held now and the most held since `peak` was last set, as the allocator holds them:
// each block with its header and rounding, what resident memory pays.
int64_t live = 0;
int64_t peak = 0;

int64_t heldBy(void* block) {
  return static_cast<int64_t>(malloc_usable_size(block) + sizeof(std::size_t));
}
}  // namespace

extern "C" void __sanitizer_cov_trace_pc() { ++branches; }

// Not inlined, so the compiler never pairs a new expression with the free inside.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocated += size;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  live += heldBy(block);
  peak = std::max(peak, live);
  return block;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  live -= heldBy(p);
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace nivra {
namespace {

template <class F>
uint64_t branchesOf(F call) {
  const uint64_t before = branches;
  call();
  return branches - before;
}

template <class F>
uint64_t bytesAllocatedBy(F call) {
  const uint64_t before = allocated;
  call();
  return allocated - before;
}

// A workspace holding `count` one-value tensors besides what a network makes; returns what
// their blobs count beside their values.
int64_t holdTensors(Workspace& ws, int count) {
  int64_t blobs = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = "held" + std::to_string(i);
    TensorCPU* tensor = ws.CreateBlob(name)->GetMutable<TensorCPU>();
    tensor->Resize({1});
    tensor->mutable_data<float>()[0] = 1.0f;
    blobs += Workspace::blobBytes(name);
  }
  return blobs;
}

TEST(NivraCostTest, AnOperatorCostsTheSameHoweverManyTensorsTheWorkspaceHolds) {
  const NetDef chain = testsupport::sigmoidChain(64);
  int64_t chainBlobs = 0;
  for (const OperatorDef& op : chain.op) chainBlobs += Workspace::blobBytes(op.output[0]);
  auto runCost = [&](int held) {
    Workspace ws;
    const int64_t heldBlobs = holdTensors(ws, held);
    const uint64_t cost = branchesOf([&] { ws.RunNetOnce(chain); });
    EXPECT_EQ(ws.bytes(),
              (held + 65) * static_cast<int64_t>(heapBlock(4)) + heldBlobs + chainBlobs);
    return cost;
  };
  const uint64_t few = runCost(16);
  const uint64_t many = runCost(4096);
  // A name's lookup grows with the log of the blobs; a walk of them all would add 4,096 steps
  // to each of the 64 operators.
  EXPECT_LT(many, few * 2) << few;

  // A predictor's frame pays the same.
  auto frameCost = [](int held) {
    NetDef init;
    for (int i = 0; i < held; ++i) {
      init.op.push_back(testsupport::fillOp("held" + std::to_string(i), {1}, {1.0f}));
    }
    NetDef predict = testsupport::sigmoidChain(16);
    predict.op.erase(predict.op.begin());
    predict.external_input = {"y0"};
    predict.external_output = {"y16"};
    Predictor predictor(init, predict);
    TensorCPU input;
    input.Resize({1});
    input.mutable_data<float>()[0] = 0.5f;
    std::vector<TensorCPU*> outputs;
    predictor.run({&input}, &outputs);
    return branchesOf([&] { predictor.run({&input}, &outputs); });
  };
  const uint64_t small = frameCost(16);
  EXPECT_LT(frameCost(4096), small * 2) << small;
}

// `count` operators of `type` (a source "x" first) each making an empty output under a name of
// its own.
NetDef emptyOutputsIntoNewNames(const std::string& type, int count) {
  using testsupport::fillOp;
  NetDef net;
  // Sixteen dimensions whose product, but for the first, is far past any limit.
  std::vector<int64_t> wide(16, int64_t{1} << 40);
  wide[0] = 0;
  net.op = {fillOp("x", type == "Sigmoid16" ? wide : std::vector<int64_t>{0, 3, 2, 2}, {}),
            fillOp("w", {1, 3, 1, 1}, {1, 1, 1})};
  for (int i = 0; i < count; ++i) {
    OperatorDef op;
    op.output = {"out" + std::to_string(i)};
    if (type == "GivenTensorFill" || type == "GivenTensorIntFill") {
      op = fillOp(op.output[0], {0}, {});
      op.type = type;
    } else if (type == "Conv") {
      op.type = type;
      op.input = {"x", "w"};
    } else {
      op.type = type == "Sigmoid16" || type == "SigmoidWithArguments" ? "Sigmoid" : type;
      op.input = {"x"};
    }
    // Arguments it never reads, each of small blocks: names and texts just too long to keep in
    // place, one value a list.
    for (int a = 0; type == "SigmoidWithArguments" && a < 8; ++a) {
      Argument arg;
      arg.name = "argument name " + std::to_string(a) + "..";
      arg.s = arg.name;
      arg.floats = {1.0f};
      arg.ints = {1};
      op.arg.push_back(arg);
    }
    net.op.push_back(op);
  }
  return net;
}

TEST(NivraCostTest, AWorkspaceCountsTheBlocksItsTensorsTake) {
  // Outputs just past 64 KiB, each into a name of its own: the allocator maps each as pages of
  // its own (unless freed memory serves it), and what the block takes past its values counts.
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  NetDef pages;
  pages.op = {testsupport::fillOp("x", {16385}, std::vector<float>(16385, 0.5f))};
  for (int i = 0; i < 1000; ++i) {
    pages.op.push_back(testsupport::sigmoidOp("x", "page" + std::to_string(i)));
  }
  const int64_t before = live;
  Workspace ws;
  ws.RunNetOnce(pages);
  EXPECT_LE(live - before, ws.bytes());
}

TEST(NivraCostTest, AWorkspaceCountsEveryByteANetworkKeeps) {
  // Every operator, each making empty outputs under new names, some from a tensor of sixteen
  // huge dimensions: no values, so all a run keeps is bookkeeping, and all of it is counted.
  const char* const types[] = {"Sigmoid",
                               "Clip",
                               "Conv",
                               "GivenTensorFill",
                               "GivenTensorIntFill",
                               "Sigmoid16",
                               "SigmoidWithArguments"};
  constexpr int kCount = 20000;
  for (const char* type : types) {
    SCOPED_TRACE(type);
    NetDef net = emptyOutputsIntoNewNames(type, kCount);
    {
      const int64_t before = live;
      Workspace ws;
      ws.RunNetOnce(net);
      EXPECT_LE(live - before, ws.bytes());
      EXPECT_GT(ws.bytes(), int64_t{kCount} * static_cast<int64_t>(sizeof(TensorCPU)));
    }
    // As a predict network, counted with the predictor's copy of it, every run.
    net.external_output = {"out" + std::to_string(kCount - 1)};
    const int64_t before = live;
    Predictor predictor(NetDef(), net);
    std::vector<TensorCPU*> outputs;
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(predictor.run({}, &outputs));
      EXPECT_LE(live - before, predictor.ws()->bytes());
    }
    EXPECT_EQ(outputs[0]->size(), 0);
  }
}

TEST(NivraCostTest, ARunAndItsPlanHoldNoMoreThanTheBudget) {
  // A predict network of empty outputs into new names, in a workspace filled so that what a run
  // leaves is just within its budget: the next run's plan of every name lives beside it.
  NetDef net = emptyOutputsIntoNewNames("Sigmoid16", 20000);
  net.external_output = {"out19999"};
  std::vector<TensorCPU*> outputs;
  int64_t leaves = 0;
  {
    Predictor alone(NetDef(), net);
    alone.run({}, &outputs);
    leaves = alone.ws()->bytes();
  }
  const int64_t before = live;
  Predictor predictor(NetDef(), net);
  TensorCPU* filler = predictor.ws()->CreateBlob("filler")->GetMutable<TensorCPU>();
  filler->Resize({(kWorkspaceBudget - leaves - Workspace::blobBytes("filler") - (64 << 10)) / 4});
  filler->mutable_data<float>();
  for (int run = 0; run < 2; ++run) {
    peak = live;
    try {
      predictor.run({}, &outputs);
    } catch (const EnforceNotMet& e) {
      EXPECT_NE(e.message().find("takes the workspace past its budget"), std::string::npos);
    }
    EXPECT_LE(peak - before, kWorkspaceBudget) << run;
  }
}

TEST(NivraCostTest, ANetworkOfMoreOperatorsThanARunMayDoIsRefusedUnwalked) {
  // A million empty Sigmoids into new names: refused before any operator is looked at, as an
  // init network and as a predict network, and before the predictor copies it.
  const NetDef net = emptyOutputsIntoNewNames("Sigmoid", 1000000);
  const NetDef none;
  const struct {
    const char* role;
    const NetDef& init;
    const NetDef& predict;
  } roles[] = {{"init", net, none}, {"predict", none, net}};
  for (const auto& role : roles) {
    SCOPED_TRACE(role.role);
    std::string error;
    error.reserve(256);
    const int64_t before = live;
    peak = live;
    const uint64_t cost = branchesOf([&] {
      try {
        Predictor predictor(role.init, role.predict);
      } catch (const EnforceNotMet& e) {
        error = e.message();
      }
    });
    EXPECT_EQ(error,
              "network of 1000002 operators takes the network's work to more than its budget of "
              "1073741824 multiply-adds a run (4096 at least an operator)");
    // A walk of the operators would take a branch or more each, and a node each.
    EXPECT_LT(cost, 10000u);
    EXPECT_LT(peak - before, 64 << 10);
    EXPECT_EQ(live, before);
  }
  // Read from its bytes, it is refused once counted, before any part is made.
  const std::string bytes = net.SerializeAsString();
  NetDef read;
  bool parsed = true;
  EXPECT_EQ(bytesAllocatedBy([&] { parsed = read.ParseFromString(bytes); }), 0u);
  EXPECT_FALSE(parsed);
}

std::string times(const std::string& part, size_t count) {
  std::string parts;
  parts.reserve(part.size() * count);
  for (size_t i = 0; i < count; ++i) parts += part;
  return parts;
}

// `payload` as the length-delimited field `field`.
std::string wrap(int field, const std::string& payload) {
  std::string message(1, static_cast<char>(field << 3 | 2));
  for (uint64_t length = payload.size();; length >>= 7) {
    message.push_back(static_cast<char>((length & 0x7f) | (length >= 0x80 ? 0x80 : 0)));
    if (length < 0x80) break;
  }
  return message + payload;
}

TEST(NivraCostTest, ReadingMakesNoMoreThanItsInputAllows) {
  const size_t megabyte = size_t{1} << 20;
  const std::string emptyField("\x00", 1);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      // Two bytes on the wire each, a struct of over a hundred bytes each once read.
      {"10 MB of empty arguments", wrap(2, times('\x2a' + emptyField, 5 * megabyte))},
      {"empty operators", times('\x12' + emptyField, megabyte / 2)},
      {"empty input names", times('\x1a' + emptyField, megabyte / 2)},
      {"empty names of one operator", wrap(2, times('\x0a' + emptyField, megabyte / 2))},
      {"packed one-byte ints", wrap(2, wrap(5, wrap(6, times("\x01", megabyte))))},
      {"one-byte ints a field each", wrap(2, wrap(5, times("\x30\x01", megabyte / 2)))},
      {"packed floats", wrap(2, wrap(5, wrap(5, times(std::string(4, '\0'), megabyte / 4))))},
      {"one float a field each",
       wrap(2, wrap(5, times('\x2d' + std::string(4, '\0'), megabyte / 5)))},
      // 16 bytes a byte of these would be 320 MiB, past what a workspace may hold.
      {"20 MB of empty input names", times('\x1a' + emptyField, 10 * megabyte)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetDef net;
    bool parsed = false;
    const int64_t before = live;
    peak = live;
    const uint64_t bytes = bytesAllocatedBy([&] { parsed = net.ParseFromString(c.bytes); });
    const uint64_t allowed = std::min<uint64_t>(16 * c.bytes.size() + (64 << 10), kWorkspaceBudget);
    EXPECT_LE(bytes, allowed) << parsed;
    // What the heap holds for it, headers and rounding too.
    EXPECT_LE(static_cast<uint64_t>(peak - before), allowed) << parsed;
    if (parsed) {
      EXPECT_LE(live - before, net.bytes());
    }
  }
  // A real network reads whole, and takes about what it counted.
  testsupport::SegmentationNet shape;
  const std::string bytes = shape.initNet().SerializeAsString();
  NetDef net;
  ASSERT_TRUE(net.ParseFromString(bytes));
  EXPECT_EQ(net.SerializeAsString(), bytes);
}

// A read given a bound holds no more than it at any moment, and says that the bound refused it;
// within the bound it reads what the unbounded read does. A predictor's build holds what its
// workspace holds (the moved predict network and the tensors), within its budget, the init
// network staying the caller's: a tensor past the budget is refused before it is made.
TEST(NivraCostTest, AReadAndABuildHoldNoMoreThanTheirBounds) {
  NetDef dense;
  dense.op.push_back(testsupport::denseIntFill("dense", 4000000));
  const std::string bytes = dense.SerializeAsString();
  for (const int64_t most : {int64_t{1} << 20, int64_t{16} << 20}) {
    SCOPED_TRACE(most);
    NetDef read;
    bool pastMost = false;
    const int64_t before = live;
    peak = live;
    EXPECT_FALSE(read.ParseFromString(bytes, most, &pastMost));
    EXPECT_TRUE(pastMost);
    EXPECT_LE(peak - before, most);
    EXPECT_EQ(live, before);
  }
  NetDef read;
  bool pastMost = true;
  ASSERT_TRUE(read.ParseFromString(bytes, int64_t{40} << 20, &pastMost));
  EXPECT_FALSE(pastMost);
  EXPECT_EQ(read.SerializeAsString(), bytes);
  // A malformed file is no bound's refusal.
  EXPECT_FALSE(
      read.ParseFromString(bytes.substr(0, bytes.size() / 2), int64_t{40} << 20, &pastMost));
  EXPECT_FALSE(pastMost);

  // 25,000,000 ints, 200 MB read, make a tensor of 100 MB: the workspace holds the tensor, never
  // the network it came from, nor a copy of either. Beside a predict network of 176 MB the
  // tensor does not fit, and is never made.
  NetDef init;
  init.op.push_back(testsupport::denseIntFill("dense", 25000000));
  for (const int64_t predictValues : {int64_t{0}, int64_t{22000000}}) {
    SCOPED_TRACE(predictValues);
    NetDef predict;
    if (predictValues != 0) {
      predict.op.push_back(testsupport::denseIntFill("unused", predictValues));
    }
    const int64_t predictBytes = predict.bytes();
    const int64_t before = live;
    peak = live;
    try {
      Predictor predictor(init, std::move(predict));
      EXPECT_EQ(predictValues, 0);
      EXPECT_LE(predictor.ws()->bytes(), kWorkspaceBudget);
      EXPECT_LT(predictor.ws()->bytes(), init.bytes());
      EXPECT_LT(peak - before, predictor.ws()->bytes() + (64 << 10));
    } catch (const EnforceNotMet& e) {
      EXPECT_NE(predictValues, 0);
      EXPECT_GT(predictBytes + 100000000, kWorkspaceBudget);
      EXPECT_NE(e.message().find("takes the workspace past its budget"), std::string::npos)
          << e.message();
      EXPECT_LT(peak - before, 64 << 10);
    }
  }
}

}  // namespace
}  // namespace nivra
