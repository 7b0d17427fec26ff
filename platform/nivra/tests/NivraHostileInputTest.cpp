#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "testing/nivra/TestNetworks.h"

namespace nivra {
namespace {

// Whatever the bytes, reading and running a network either works or raises EnforceNotMet.
void tryNetwork(const std::string& bytes) {
  NetDef net;
  if (!net.ParseFromString(bytes)) return;
  try {
    Predictor predictor(net, net);
    TensorCPU input;
    input.Resize({1, 3, 2, 2});
    input.mutable_data<float>();
    std::vector<TensorCPU*> inputs(net.external_input.size(), &input);
    std::vector<TensorCPU*> outputs;
    predictor.run(inputs, &outputs);
  } catch (const EnforceNotMet&) {
  }
}

std::string sampleNetwork() {
  testsupport::SegmentationNet shape;
  shape.wy = 1;
  shape.bias = 0.5f;
  NetDef both = shape.initNet();
  NetDef predict = shape.predictNet();
  both.op.insert(both.op.end(), predict.op.begin(), predict.op.end());
  both.external_input = predict.external_input;
  both.external_output = predict.external_output;
  return both.SerializeAsString();
}

TEST(NivraHostileInputTest, EveryTruncationIsRefusedOrRead) {
  const std::string bytes = sampleNetwork();
  NetDef whole;
  ASSERT_TRUE(whole.ParseFromString(bytes));
  for (size_t length = 0; length < bytes.size(); ++length) tryNetwork(bytes.substr(0, length));
}

TEST(NivraHostileInputTest, RandomAndMutatedBytes) {
  std::mt19937 random(29);
  const std::string bytes = sampleNetwork();
  for (int round = 0; round < 3000; ++round) {
    std::string mutated = bytes;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      mutated[random() % mutated.size()] = static_cast<char>(random());
    }
    tryNetwork(mutated);
  }
  for (int round = 0; round < 2000; ++round) {
    std::string noise(random() % 64, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    tryNetwork(noise);
  }
}

TEST(NivraHostileInputTest, ForgedLengthsAreRefusedBeforeAllocating) {
  // A name, an op, a packed array and a string, each claiming far more bytes than follow.
  const std::string forged[] = {
      std::string("\x0a\xff\xff\xff\xff\x0f", 6),
      std::string("\x12\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10),
      std::string("\x12\x08\x2a\x06\x2a\xff\xff\xff\xff\x0f", 10),
      std::string("\x12\x06\x2a\x04\x32\xf0\xff\x7f", 8),
      std::string("\x1a\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 11),
      std::string("\x0b\x00", 2),  // a group
      std::string("\x00\x00", 2),  // field 0
  };
  for (const std::string& bytes : forged) {
    NetDef net;
    EXPECT_FALSE(net.ParseFromString(bytes));
  }
}

TEST(NivraHostileInputTest, OperatorOutputsAreBoundedBeforeAllocating) {
  // Empty X and W (a dimension is 0, so no values) whose Conv would make a 2^28-float output.
  struct Case {
    std::vector<int64_t> x, w;
    bool bias;
  };
  const Case cases[] = {
      {{1, 0, 16384, 16384}, {1, 0, 1, 1}, false},
      {{1, 0, 16384, 16384}, {1, 0, 1, 1}, true},
      {{1, 0, 4096, 4096}, {16, 0, 1, 1}, false},
      {{1, 0, int64_t{1} << 20, int64_t{1} << 20}, {1, 0, 1, 1}, false},  // past the limit
  };
  for (const Case& c : cases) {
    NetDef init;
    init.op = {testsupport::fillOp("x", c.x, {}), testsupport::fillOp("w", c.w, {})};
    OperatorDef conv;
    conv.type = "Conv";
    conv.input = {"x", "w"};
    if (c.bias) {
      init.op.push_back(testsupport::fillOp("b", {c.w[0]}, std::vector<float>(c.w[0], 1.0f)));
      conv.input.push_back("b");
    }
    conv.output = {"y"};
    init.op.push_back(conv);
    try {
      Predictor predictor(init, NetDef());
      ADD_FAILURE() << c.x[2];
    } catch (const EnforceNotMet& e) {
      EXPECT_NE(std::string(e.what()).find("operator Conv"), std::string::npos) << e.what();
    }
  }

  // The same Conv over a real input still runs.
  NetDef init;
  init.op = {testsupport::fillOp("x", {1, 2, 2, 2}, std::vector<float>(8, 1.0f)),
             testsupport::fillOp("w", {3, 2, 1, 1}, std::vector<float>(6, 0.5f))};
  OperatorDef conv;
  conv.type = "Conv";
  conv.input = {"x", "w"};
  conv.output = {"y"};
  init.op.push_back(conv);
  NetDef predict;
  predict.external_output = {"y"};
  Predictor predictor(init, predict);
  std::vector<TensorCPU*> outputs;
  ASSERT_TRUE(predictor.run({}, &outputs));
  ASSERT_EQ(outputs[0]->size(), 12);
  EXPECT_FLOAT_EQ(outputs[0]->data<float>()[11], 1.0f);
}

// One Conv making a 64 MiB output from 32 KiB of values, then `sigmoids` Sigmoids of 64 MiB each,
// into new blobs or all into the Conv's output.
NetDef growingNetwork(int sigmoids, bool inPlace) {
  NetDef net;
  net.op = {testsupport::fillOp("x", {1, 1, 64, 64}, std::vector<float>(4096, 0.5f)),
            testsupport::fillOp("w", {4096, 1, 1, 1}, std::vector<float>(4096, 1.0f))};
  OperatorDef conv;
  conv.type = "Conv";
  conv.input = {"x", "w"};
  conv.output = {"y0"};
  net.op.push_back(conv);
  for (int i = 1; i <= sigmoids; ++i) {
    OperatorDef sigmoid;
    sigmoid.type = "Sigmoid";
    sigmoid.input = {inPlace ? "y0" : "y" + std::to_string(i - 1)};
    sigmoid.output = {inPlace ? "y0" : "y" + std::to_string(i)};
    net.op.push_back(sigmoid);
  }
  return net;
}

TEST(NivraHostileInputTest, AWorkspaceHasOneBudgetForAllItsTensors) {
  constexpr int64_t kBudget = int64_t{256} << 20;
  // Every output passes its own checks; together they would hold 256 MiB and more.
  Workspace ws;
  try {
    ws.RunNetOnce(growingNetwork(3, false));
    ADD_FAILURE() << "ran to the end holding " << ws.bytes() << " bytes";
  } catch (const EnforceNotMet& e) {
    EXPECT_EQ(e.message(),
              "operator Sigmoid output of 67108864 bytes takes the workspace past its budget of "
              "268435456 bytes (201359360 held)");
  }
  EXPECT_LE(ws.bytes(), kBudget);
  EXPECT_TRUE(ws.HasBlob("y2"));
  EXPECT_FALSE(ws.HasBlob("y3"));

  // Outputs that replace their blob hold their memory once, however many there are.
  Predictor predictor(growingNetwork(3, true), NetDef());
  EXPECT_LE(predictor.ws()->bytes(), int64_t{65} << 20);
  const TensorCPU& y = predictor.ws()->GetBlob("y0")->Get<TensorCPU>();
  ASSERT_EQ(y.size(), int64_t{1} << 24);
  EXPECT_GT(y.data<float>()[0], 0.5f);
}

}  // namespace
}  // namespace nivra
