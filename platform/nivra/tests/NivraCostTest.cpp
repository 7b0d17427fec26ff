// What a call into the runtime costs, counted rather than timed: this test's copy of the runtime
// counts every branch it takes through the compiler's trace-pc hook, and the replaced operator
// new counts every byte the process allocates.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "testing/nivra/TestNetworks.h"

namespace {
uint64_t branches = 0;
uint64_t allocated = 0;
}  // namespace

extern "C" void __sanitizer_cov_trace_pc() { ++branches; }

// Not inlined, so the compiler never pairs a new expression with the free inside.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

// A workspace holding `count` one-value tensors besides what a network makes.
void holdTensors(Workspace& ws, int count) {
  for (int i = 0; i < count; ++i) {
    TensorCPU* tensor = ws.CreateBlob("held" + std::to_string(i))->GetMutable<TensorCPU>();
    tensor->Resize({1});
    tensor->mutable_data<float>()[0] = 1.0f;
  }
}

TEST(NivraCostTest, AnOperatorCostsTheSameHoweverManyTensorsTheWorkspaceHolds) {
  const NetDef chain = testsupport::sigmoidChain(64);
  auto runCost = [&](int held) {
    Workspace ws;
    holdTensors(ws, held);
    const uint64_t cost = branchesOf([&] { ws.RunNetOnce(chain); });
    EXPECT_EQ(ws.bytes(), (held + 65) * 4);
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetDef net;
    bool parsed = false;
    const uint64_t bytes = bytesAllocatedBy([&] { parsed = net.ParseFromString(c.bytes); });
    EXPECT_LE(bytes, 16 * c.bytes.size() + (64 << 10)) << parsed;
    if (parsed) {
      EXPECT_LE(static_cast<uint64_t>(net.bytes()), bytes);
    }
  }
  // A real network reads whole, and takes about what it counted.
  testsupport::SegmentationNet shape;
  const std::string bytes = shape.initNet().SerializeAsString();
  NetDef net;
  ASSERT_TRUE(net.ParseFromString(bytes));
  EXPECT_EQ(net.SerializeAsString(), bytes);
}

}  // namespace
}  // namespace nivra
