#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "platform/nivra/nivra_internal.h"
#include "testing/nivra/TestNetworks.h"

namespace nivra {
namespace {

// What the storage of `values` four-byte values holds on the heap.
int64_t storageOf(int64_t values) {
  return static_cast<int64_t>(heapBlock(static_cast<size_t>(values) * 4));
}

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

// One Conv making a 64 MiB output "y0" from 32 KiB of values.
NetDef wideOutput() {
  NetDef net;
  net.op = {testsupport::fillOp("x", {1, 1, 64, 64}, std::vector<float>(4096, 0.5f)),
            testsupport::fillOp("w", {4096, 1, 1, 1}, std::vector<float>(4096, 1.0f))};
  OperatorDef conv;
  conv.type = "Conv";
  conv.input = {"x", "w"};
  conv.output = {"y0"};
  net.op.push_back(conv);
  return net;
}

NetDef clipNetwork(const std::string& input, const std::string& output) {
  OperatorDef clip;
  clip.type = "Clip";
  clip.input = {input};
  clip.output = {output};
  clip.arg = {testsupport::floatArg("min", 0.75f)};
  NetDef net;
  net.op = {clip};
  return net;
}

TEST(NivraHostileInputTest, AWorkspaceHasOneBudgetForAllItsTensors) {
  constexpr int64_t kBudget = int64_t{256} << 20;
  // Every output passes its own checks, and every run its budget of work; together they would
  // hold 256 MiB and more.
  Workspace ws;
  try {
    ws.RunNetOnce(wideOutput());
    for (int i = 1; i <= 3; ++i) {
      ws.RunNetOnce(clipNetwork("y" + std::to_string(i - 1), "y" + std::to_string(i)));
    }
    ADD_FAILURE() << "ran to the end holding " << ws.bytes() << " bytes";
  } catch (const EnforceNotMet& e) {
    // What the output comes beside: the tensors held and the blob of its new name.
    const std::string refusal = "operator Clip output of " +
                                std::to_string(storageOf(int64_t{1} << 24)) +
                                " bytes takes the workspace past its budget of 268435456 bytes (";
    ASSERT_EQ(e.message().substr(0, refusal.size()), refusal) << e.message();
    const int64_t beside = std::stoll(e.message().substr(refusal.size()));
    EXPECT_GE(beside, ws.bytes() + Workspace::blobBytes("y3"));
    EXPECT_GT(beside + storageOf(int64_t{1} << 24), kBudget);
  }
  EXPECT_LE(ws.bytes(), kBudget);
  EXPECT_TRUE(ws.HasBlob("y2"));
  EXPECT_FALSE(ws.HasBlob("y3"));

  // Outputs that replace their blob hold their memory once, however many there are.
  Predictor predictor(wideOutput(), NetDef());
  for (int i = 0; i < 4; ++i) predictor.ws()->RunNetOnce(clipNetwork("y0", "y0"));
  EXPECT_LE(predictor.ws()->bytes(), int64_t{65} << 20);
  const TensorCPU& y = predictor.ws()->GetBlob("y0")->Get<TensorCPU>();
  ASSERT_EQ(y.size(), int64_t{1} << 24);
  EXPECT_EQ(y.data<float>()[0], 0.75f);
}

TEST(NivraHostileInputTest, TheOutputsANetworkWouldHoldAreCountedBeforeItRuns) {
  // Seventy Sigmoids of a 4 MiB input, each into a name of its own: within the budget of work,
  // past the workspace's budget once about sixty are held. Refused before the first runs, as a
  // network run once and as a predict network at load and on every frame.
  NetDef net;
  for (int i = 0; i < 70; ++i) {
    net.op.push_back(testsupport::sigmoidOp("x", "copy" + std::to_string(i)));
  }
  net.external_input = {"x"};
  net.external_output = {"copy69"};
  const std::vector<int64_t> dims = {1, 1, 1024, 1024};
  const std::string error = "bytes takes the workspace past its budget of 268435456 bytes";
  Workspace ws;
  TensorCPU* x = ws.CreateBlob("x")->GetMutable<TensorCPU>();
  x->Resize(dims);
  x->mutable_data<float>();
  const int64_t held = ws.bytes();
  try {
    ws.RunNetOnce(net);
    ADD_FAILURE() << "ran, holding " << ws.bytes() << " bytes";
  } catch (const EnforceNotMet& e) {
    EXPECT_NE(e.message().find("operator Sigmoid output of " + std::to_string(storageOf(1 << 20)) +
                               " " + error),
              std::string::npos)
        << e.message();
  }
  EXPECT_EQ(ws.bytes(), held);
  EXPECT_FALSE(ws.HasBlob("copy0"));

  Predictor predictor(NetDef(), net);
  const int64_t loaded = predictor.ws()->bytes();
  EXPECT_THROW(predictor.checkInputs({dims}), EnforceNotMet);
  TensorCPU input;
  input.Resize(dims);
  input.mutable_data<float>();
  std::vector<TensorCPU*> outputs;
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_THROW(predictor.run({&input}, &outputs), EnforceNotMet);
    EXPECT_FALSE(predictor.ws()->HasBlob("copy0"));
  }
  // What is left is the copied input.
  EXPECT_EQ(predictor.ws()->bytes(), loaded + Workspace::blobBytes("x") + input.bytes());

  // Fewer of them fit, and run.
  net.op.resize(50);
  net.external_output = {"copy49"};
  ws.RunNetOnce(net);
  EXPECT_EQ(ws.bytes(), held + 50 * (Workspace::blobBytes("copy10") + x->bytes()));
}

TEST(NivraHostileInputTest, TheBlobsANetworkWouldAddAreCountedBeforeItRuns) {
  // 192 MiB of tensors held, then 200,000 empty Sigmoids into new names: no values and little
  // work, but their blobs would take the workspace past its budget.
  Workspace ws;
  ws.RunNetOnce(wideOutput());
  ws.RunNetOnce(clipNetwork("y0", "y1"));
  ws.RunNetOnce(clipNetwork("y1", "y2"));
  const int64_t held = ws.bytes();
  NetDef names;
  names.op = {testsupport::fillOp("empty", {0}, {})};
  for (int i = 0; i < 200000; ++i) {
    names.op.push_back(testsupport::sigmoidOp("empty", "name" + std::to_string(i)));
  }
  try {
    ws.RunNetOnce(names);
    ADD_FAILURE() << "ran, holding " << ws.bytes() << " bytes";
  } catch (const EnforceNotMet& e) {
    EXPECT_NE(e.message().find("bytes takes the workspace past its budget of 268435456 bytes"),
              std::string::npos)
        << e.message();
  }
  EXPECT_EQ(ws.bytes(), held);
  EXPECT_FALSE(ws.HasBlob("empty"));
  // Fewer of them run, and each blob made counts; so does one made by hand, refused at the
  // budget before it is made.
  names.op.resize(1000);
  ws.RunNetOnce(names);
  EXPECT_GE(ws.bytes(), held + 1000 * Workspace::blobBytes("name0"));
  int made = 0;
  try {
    for (;; ++made) ws.CreateBlob("by hand " + std::to_string(made));
  } catch (const EnforceNotMet& e) {
    EXPECT_NE(e.message().find("takes the workspace past its budget"), std::string::npos);
  }
  EXPECT_LE(ws.bytes(), kWorkspaceBudget);
  EXPECT_FALSE(ws.HasBlob("by hand " + std::to_string(made)));
}

// An operator of every kind, last in its network, writes into a new name of 1,200,000 bytes an
// output that fits what the workspace has left, as the name's blob does, but not the two
// together: the network is refused before it runs, and the workspace stays within its budget.
TEST(NivraHostileInputTest, ALastOutputAndItsNewBlobAreCountedTogether) {
  const std::string name(1200000, 'n');
  constexpr int64_t kValues = 500000;
  std::vector<int64_t> ints(kValues, 1);
  OperatorDef intFill;
  intFill.type = "GivenTensorIntFill";
  intFill.output = {name};
  intFill.arg = {testsupport::intsArg("shape", {kValues}), testsupport::intsArg("values", ints)};
  OperatorDef conv;
  conv.type = "Conv";
  conv.input = {"plane", "weights"};
  conv.output = {name};
  OperatorDef clip;
  clip.type = "Clip";
  clip.input = {"x"};
  clip.output = {name};
  const struct {
    const char* what;
    OperatorDef op;
    int64_t values;  // of the output
  } kinds[] = {
      {"GivenTensorFill", testsupport::fillOp(name, {kValues}, std::vector<float>(kValues, 1)),
       kValues},
      {"GivenTensorIntFill", intFill, kValues},
      {"Conv", conv, 128 * 4096},
      {"Sigmoid", testsupport::sigmoidOp("x", name), kValues},
      {"Clip", clip, kValues},
  };
  ASSERT_GT(Workspace::blobBytes(name), 1200000);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    Workspace ws;
    auto tensor = [&](const char* blob, std::vector<int64_t> dims) {
      TensorCPU* made = ws.CreateBlob(blob)->GetMutable<TensorCPU>();
      made->Resize(std::move(dims));
      made->mutable_data<float>();
    };
    tensor("plane", {1, 1, 64, 64});
    tensor("weights", {128, 1, 1, 1});
    tensor("x", {1, 1, 1, kValues});
    // What is left beside a ballast: 64 KiB more than the output, or than the name's blob with
    // what planning counts for the name (less than a second blob), whichever is more.
    const int64_t output = storageOf(kind.values);
    const int64_t blob = Workspace::blobBytes(name);
    const int64_t left = std::max(output, 2 * blob) + (64 << 10);
    const int64_t ballast = kWorkspaceBudget - ws.bytes() - Workspace::blobBytes("ballast") - left;
    tensor("ballast", {(ballast - 4096) / 4});
    ASSERT_LE(ws.bytes() + output, kWorkspaceBudget);
    ASSERT_LE(ws.bytes() + 2 * blob, kWorkspaceBudget);
    ASSERT_GT(ws.bytes() + output + blob, kWorkspaceBudget);
    NetDef net;
    net.op = {kind.op};
    const int64_t held = ws.bytes();
    try {
      ws.RunNetOnce(net);
      ADD_FAILURE() << "ran, holding " << ws.bytes() << " bytes";
    } catch (const EnforceNotMet& e) {
      EXPECT_NE(e.message().find("bytes takes the workspace past its budget of 268435456 bytes"),
                std::string::npos)
          << e.message();
    }
    EXPECT_EQ(ws.bytes(), held);
    EXPECT_FALSE(ws.HasBlob(name));
  }
}

OperatorDef convOp(const std::string& x, const std::string& w, const std::string& y) {
  OperatorDef conv;
  conv.type = "Conv";
  conv.input = {x, w};
  conv.output = {y};
  return conv;
}

// `channels` x `channels` weights "w" made by a Conv of 2 x `channels` values, and X "x" of
// `channels` planes of 64 x 64 made by a Conv of 4,096 + `channels` values.
NetDef wideInputs(int64_t channels) {
  NetDef net;
  net.op = {
      testsupport::fillOp("a", {channels, 1, 1, 1}, std::vector<float>(channels, 0.5f)),
      testsupport::fillOp("b", {channels, 1, 1, 1}, std::vector<float>(channels, 0.5f)),
      convOp("a", "b", "w"),
      testsupport::fillOp("p", {1, 1, 64, 64}, std::vector<float>(4096, 0.5f)),
      convOp("p", "b", "x"),
  };
  return net;
}

TEST(NivraHostileInputTest, ANetworkIsBoundedInWorkBeforeAnyIsDone) {
  NetDef wide = wideInputs(2048);
  wide.op.push_back(convOp("x", "w", "y"));
  NetDef sigmoids = wideOutput();
  for (int i = 0; i < 40; ++i) sigmoids.op.push_back(testsupport::sigmoidOp("y0", "y0"));
  NetDef chain = wideInputs(1024);
  for (int i = 0; i < 20; ++i) chain.op.push_back(convOp("x", "w", "x"));
  const struct {
    const char* what;
    NetDef net;
  } cases[] = {
      {"a 2048 x 2048-channel Conv over 64 x 64", wide},
      {"twenty chained 1024-channel Convs", chain},
      {"a Conv and forty Sigmoids of 64 MiB", sigmoids},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    try {
      ws.RunNetOnce(c.net);
      ADD_FAILURE() << "ran";
    } catch (const EnforceNotMet& e) {
      EXPECT_NE(e.message().find("network's work to more than its budget of 1073741824 "
                                 "multiply-adds a run"),
                std::string::npos)
          << e.message();
    }
    EXPECT_EQ(ws.bytes(), 0);
    EXPECT_FALSE(ws.HasBlob(c.net.op[0].output[0]));
  }

  // The same operators within the budget run; so does a chain of 100,000 operators.
  Workspace ws;
  NetDef narrow = wideInputs(64);
  narrow.op.push_back(convOp("x", "w", "y"));
  ws.RunNetOnce(narrow);
  EXPECT_FLOAT_EQ(ws.GetBlob("y")->Get<TensorCPU>().data<float>()[0], 64 * 0.25f * 0.5f * 0.5f);
  ws.RunNetOnce(testsupport::sigmoidChain(100000));
  EXPECT_TRUE(ws.HasBlob("y100000"));

  // A predict network's work is counted from its inputs' shapes, before any run and each run.
  NetDef predict;
  predict.external_input = {"x"};
  predict.op = {convOp("x", "w", "y")};
  Predictor predictor(wideInputs(2048), predict);
  EXPECT_THROW(predictor.checkInputs({{1, 2048, 64, 64}}), EnforceNotMet);
  predictor.checkInputs({{1, 2048, 2, 2}});
  EXPECT_THROW(predictor.checkInputs({{1, 2048, 64}}), EnforceNotMet);
  std::vector<TensorCPU*> outputs;
  TensorCPU& x = *predictor.ws()->GetBlob("x")->GetMutable<TensorCPU>();
  EXPECT_THROW(predictor.run({&x}, &outputs), EnforceNotMet);
  EXPECT_FALSE(predictor.ws()->HasBlob("y"));
}

TEST(NivraHostileInputTest, TheBudgetOfWorkHoldsToOneMultiplyAdd) {
  // A 1024 x 1024-channel Conv over 32 x 32 does 2^30 multiply-adds, a one-value Clip before it
  // what an operator does at least, 4,096; the budget can be lowered for the whole process.
  const int64_t full = int64_t{1} << 30;
  const struct {
    int64_t budget;
    int64_t height;
    bool clip, accepted;
  } cases[] = {
      {full, 32, false, true},       {full, 32, true, false},     {full, 31, true, true},
      {full, 33, false, false},      {full >> 5, 1, false, true}, {full >> 5, 1, true, false},
      {full >> 10, 1, false, false},
  };
  NetDef init = wideInputs(1024);
  init.op.push_back(testsupport::fillOp("one", {1}, {2.0f}));
  const int64_t saved = FLAGS_nivra_max_work_per_run;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.budget << " " << c.height << " " << c.clip);
    NetDef predict;
    predict.external_input = {"x"};
    if (c.clip) predict.op.push_back(clipNetwork("one", "c").op[0]);
    predict.op.push_back(convOp("x", "w", "y"));
    Predictor predictor(init, predict);
    FLAGS_nivra_max_work_per_run = c.budget;
    const std::vector<int64_t> dims{1, 1024, c.height, 32};
    if (c.accepted) {
      EXPECT_NO_THROW(predictor.checkInputs({dims}));
    } else {
      EXPECT_THROW(predictor.checkInputs({dims}), EnforceNotMet);
    }
    FLAGS_nivra_max_work_per_run = saved;
  }
}

TEST(NivraHostileInputTest, EmptyTensorsOfHugeDimensionsMakeEmptyOutputs) {
  const int64_t huge = int64_t{1} << 40;
  const int64_t largest = std::numeric_limits<int64_t>::max();
  const struct {
    std::vector<int64_t> x, w;
    bool empty;  // else the output's dimensions are too large
  } cases[] = {
      {{1, 0, huge, huge}, {0, 0, 1, 1}, true},
      {{0, 3, huge, huge}, {1, 3, 1, 1}, true},
      {{0, largest, 0, largest}, {0, largest, 1, 1}, true},
      {{0, 3, largest, largest}, {1, 3, 1, 1}, true},
      {{1, 0, largest, 2}, {4, 0, 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x[2]);
    NetDef net;
    const size_t weights = c.w[1] == 0 ? 0 : static_cast<size_t>(c.w[0] * c.w[1]);
    net.op = {testsupport::fillOp("x", c.x, {}),
              testsupport::fillOp("w", c.w, std::vector<float>(weights, 1.0f)),
              convOp("x", "w", "y")};
    net.op.push_back(testsupport::sigmoidOp("y", "z"));
    Workspace ws;
    if (!c.empty) {
      EXPECT_THROW(ws.RunNetOnce(net), EnforceNotMet);
      continue;
    }
    ws.RunNetOnce(net);
    const TensorCPU& z = ws.GetBlob("z")->Get<TensorCPU>();
    EXPECT_EQ(z.size(), 0);
    EXPECT_EQ(z.dims(), (std::vector<int64_t>{c.x[0], c.w[0], c.x[2], c.x[3]}));
  }
}

TEST(NivraHostileInputTest, AShapeOfManyDimensionsIsRefused) {
  // A one-value tensor of 200,000 dimensions (some 200 KB on the wire), which every Sigmoid after
  // it would copy: its shape, not its values, would fill the memory, where no budget counts it.
  const std::vector<int64_t> ones(200000, 1);
  NetDef net;
  net.op = {testsupport::fillOp("y0", ones, {0.5f})};
  for (int i = 1; i <= 2000; ++i) {
    net.op.push_back(testsupport::sigmoidOp("y" + std::to_string(i - 1), "y" + std::to_string(i)));
  }
  NetDef read;
  ASSERT_TRUE(read.ParseFromString(net.SerializeAsString()));
  try {
    Predictor predictor(read, NetDef());
    ADD_FAILURE() << "ran, holding "
                  << predictor.ws()->GetBlob("y2000")->Get<TensorCPU>().dims().size()
                  << " dimensions 2,000 times";
  } catch (const EnforceNotMet& e) {
    EXPECT_EQ(e.message(), "fill shape has 200000 dimensions, more than 16");
  }
  // Everywhere a shape is given: a tensor, a predictor's inputs.
  TensorCPU tensor;
  EXPECT_THROW(tensor.Resize(ones), EnforceNotMet);
  EXPECT_THROW(tensor.Resize(std::vector<int64_t>(17, 1)), EnforceNotMet);
  tensor.Resize(std::vector<int64_t>(16, 1));
  EXPECT_EQ(tensor.size(), 1);
  NetDef predict;
  predict.external_input = {"x"};
  predict.op = {testsupport::sigmoidOp("x", "y")};
  Predictor predictor(NetDef(), predict);
  EXPECT_THROW(predictor.checkInputs({ones}), EnforceNotMet);
  predictor.checkInputs({std::vector<int64_t>(16, 1)});
}

TEST(NivraHostileInputTest, EveryTensorOfAWorkspaceCountsAgainstItsBudget) {
  constexpr int64_t kBudget = int64_t{256} << 20;
  Workspace ws;
  ws.RunNetOnce(wideOutput());
  ws.RunNetOnce(clipNetwork("y0", "y1"));
  ws.RunNetOnce(clipNetwork("y1", "y2"));
  int64_t blobs = 0;
  for (const char* name : {"x", "w", "y0", "y1", "y2"}) blobs += Workspace::blobBytes(name);
  const int64_t wide = storageOf(int64_t{1} << 24);
  EXPECT_EQ(ws.bytes(), 3 * wide + 2 * storageOf(4096) + blobs);
  // Storage made through a blob counts, and storage past the budget raises before it is made,
  // leaving the tensor as it was.
  TensorCPU& input = *ws.CreateBlob("input")->GetMutable<TensorCPU>();
  const int64_t held = ws.bytes();
  EXPECT_EQ(held - blobs - 3 * wide - 2 * storageOf(4096), Workspace::blobBytes("input"));
  input.Resize({1, 3, 4096, 4096});
  EXPECT_THROW(input.mutable_data<float>(), EnforceNotMet);
  EXPECT_EQ(ws.bytes(), held);
  input.Resize({1, 3, 64, 64});
  input.mutable_data<float>();
  EXPECT_EQ(ws.bytes(), held + storageOf(3 * 4096));
  EXPECT_THROW(input.Resize({1, 3, 4096, 4096}), EnforceNotMet);
  EXPECT_EQ(input.size(), 3 * 4096);
  // Another type's storage goes when the tensor changes type, and a copy counts what it makes.
  input.mutable_data<int32_t>();
  EXPECT_EQ(input.bytes(), storageOf(3 * 4096));
  TensorCPU big;
  big.Resize({int64_t{64} << 20});
  big.mutable_data<float>();
  EXPECT_THROW(input = big, EnforceNotMet);
  EXPECT_EQ(ws.bytes(), held + storageOf(3 * 4096));
  TensorCPU small;
  small.Resize({2});
  small.mutable_data<float>();
  input = small;
  EXPECT_EQ(input.bytes(), storageOf(2));
  // Moved in, out, or dropped with their workspace, tensors leave the count right.
  TensorCPU taken = std::move(*ws.GetBlob("y2")->GetMutable<TensorCPU>());
  EXPECT_EQ(ws.bytes(), held - wide + storageOf(2));
  *ws.GetBlob("y1")->GetMutable<TensorCPU>() = std::move(taken);
  EXPECT_EQ(ws.bytes(), held - wide + storageOf(2));
  EXPECT_LE(ws.bytes(), kBudget);

  // The predict network a predictor keeps counts too.
  NetDef many = testsupport::sigmoidChain(10000);
  Predictor keeping(NetDef(), many);
  EXPECT_GT(keeping.ws()->bytes(), int64_t{10000} * static_cast<int64_t>(sizeof(OperatorDef)));
}

}  // namespace
}  // namespace nivra
