#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "PersonSegmentation/src/PersonSegmentation.h"
#include "testing/memory/ProcessMemory.h"
#include "testing/nivra/TestNetworks.h"

namespace {

using testsupport::SegmentationNet;

std::string initError(PersonSegmentation& network, const std::string& init,
                      const std::string& predict) {
  try {
    network.init(init, predict);
    return "";
  } catch (const nivra::EnforceNotMet& e) {
    return e.condition() + " | " + e.message();
  }
}

class PersonSegmentationTest : public testing::Test {
 protected:
  std::pair<std::string, std::string> write(const nivra::NetDef& init,
                                            const nivra::NetDef& predict) {
    return testsupport::writeNetworks(dir_.path(), init, predict);
  }
  // Runs on uniform planes; the mask's first byte, or -1 when predict refused.
  int runUniform(PersonSegmentation& network, uint8_t y, uint8_t u, uint8_t v) {
    const size_t n = static_cast<size_t>(network.inputWidth_) * network.inputHeight_;
    std::vector<uint8_t> ys(n, y), us(n, u), vs(n, v);
    if (!network.predict(ys.data(), 0, us.data(), 0, vs.data(), 0)) return -1;
    return network.mask()[0];
  }
  testsupport::NetworkDir dir_;
};

TEST_F(PersonSegmentationTest, LoadingChecksPathsFilesAndNetworksInOrder) {
  PersonSegmentation network;
  SegmentationNet shape;
  const auto good = write(shape.initNet(), shape.predictNet());
  const std::string garbage = dir_.path() + "/garbage.pb";
  testsupport::writeFile(garbage, std::string("\x0b\x01\x02", 3));
  const std::string missing = dir_.path() + "/missing.pb";
  const std::string empty = dir_.path() + "/empty.pb";
  testsupport::writeFile(empty, "");
  // A FIFO no one writes: opening it for reading would wait for a writer.
  const std::string fifo = dir_.path() + "/fifo.pb";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string init, predict, error;
  } cases[] = {
      {"", good.second, "initNetPath.length() != 0 | Empty init net path."},
      {good.first, "", "predictNetPath.length() != 0 | Empty predict net path."},
      {missing, missing, "initNetModel.length() != 0 | Empty init net model."},
      // A folder is no model file.
      {dir_.path(), good.second, "initNetModel.length() != 0 | Empty init net model."},
      {good.first, dir_.path(), "predictNetModel.length() != 0 | Empty predict net model."},
      {good.first, missing, "predictNetModel.length() != 0 | Empty predict net model."},
      {empty, good.second, "initNetModel.length() != 0 | Empty init net model."},
      {fifo, good.second, "initNetModel.length() != 0 | Empty init net model."},
      {good.first, fifo, "predictNetModel.length() != 0 | Empty predict net model."},
      // A device that never ends.
      {"/dev/zero", good.second, "initNetModel.length() != 0 | Empty init net model."},
      {good.first, "/dev/urandom", "predictNetModel.length() != 0 | Empty predict net model."},
      {garbage, good.second,
       "initNetDef.ParseFromString(initNetModel) | Failed to parse segmentation init net."},
      {good.first, garbage,
       "predictNetDef.ParseFromString(predictNetModel) | Failed to parse segmentation predict "
       "net."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initError(network, c.init, c.predict), c.error);
    EXPECT_EQ(network.inputWidth_, 192);
    EXPECT_EQ(runUniform(network, 16, 128, 128), -1);
  }
  // A network without "spatial_dim" raises and keeps the old sizes.
  nivra::NetDef noDims;
  noDims.op.push_back(testsupport::fillOp("other", {1}, {1}));
  const auto broken = write(noDims, shape.predictNet());
  EXPECT_NE(initError(network, broken.first, broken.second), "");
  EXPECT_EQ(network.inputWidth_, 192);
  EXPECT_EQ(network.inputHeight_, 192);
}

TEST_F(PersonSegmentationTest, SpatialDimSizesTheInputAndTheMask) {
  PersonSegmentation network;
  SegmentationNet shape;
  shape.width = 160;
  shape.height = 120;
  shape.bias = 1;
  const auto paths = write(shape.initNet(), shape.predictNet());
  ASSERT_EQ(initError(network, paths.first, paths.second), "");
  EXPECT_EQ(network.inputWidth_, 160);
  EXPECT_EQ(network.inputHeight_, 120);
  EXPECT_EQ(runUniform(network, 16, 128, 128), 254);
  EXPECT_EQ(network.mask()[160 * 120 - 1], 254);
}

TEST_F(PersonSegmentationTest, OutputValuesBecomeBytes) {
  // Mask = clip(w . (Y', U, V) + bias, 0, 1) on uniform planes.
  const struct {
    float wy, wu, wv, bias;
    uint8_t y, u, v;
    int byte;
  } cases[] = {
      {0, 0, 0, 1.0f, 16, 128, 128, 254},  {0, 0, 0, 0.5f, 16, 128, 128, 127},
      {0, 0, 0, 0.0f, 16, 128, 128, 0},    {0, 0, 0, -3.0f, 16, 128, 128, 0},
      {1, 1, 1, 0.5f, 16, 128, 128, 127},   // Y = 16, U = V = 128 give 0, 0, 0
      {1, 0, 0, 0.0f, 235, 128, 128, 254},  // Y' = 1
      {0, 1, 0, 0.5f, 16, 240, 128, 238},   // U = (224 / 224 - 0.5) x 0.872 = 0.436
  };
  for (const auto& c : cases) {
    PersonSegmentation network;
    SegmentationNet shape;
    shape.wy = c.wy, shape.wu = c.wu, shape.wv = c.wv, shape.bias = c.bias;
    const auto paths = write(shape.initNet(), shape.predictNet());
    ASSERT_EQ(initError(network, paths.first, paths.second), "");
    EXPECT_EQ(runUniform(network, c.y, c.u, c.v), c.byte) << c.bias << " " << int(c.u);
  }
}

TEST_F(PersonSegmentationTest, OutputsOfTheWrongShapeRaiseAndKeepTheMask) {
  PersonSegmentation network;
  SegmentationNet shape;
  shape.bias = 1;
  auto paths = write(shape.initNet(), shape.predictNet());
  ASSERT_EQ(initError(network, paths.first, paths.second), "");
  ASSERT_EQ(runUniform(network, 16, 128, 128), 254);
  const uint8_t* before = network.mask();

  nivra::NetDef twoOutputs = shape.predictNet();
  twoOutputs.external_output.push_back("w");
  nivra::NetDef otherSize;
  otherSize.external_input = {"data"};
  otherSize.op.push_back(testsupport::fillOp("mask", {1, 1, 5, 5}, std::vector<float>(25, 0)));
  otherSize.external_output = {"mask"};
  // Two outputs are refused at load, the loaded network kept; a mask of another size raises at
  // its run.
  const struct {
    nivra::NetDef predict;
    const char* loadError;
    const char* condition;
  } cases[] = {{twoOutputs,
                "predictNetDef.external_output.size() == 1 | Segmentation predict net needs one "
                "external output, has 2.",
                nullptr},
               {otherSize, "", "maskSmallHeight == inputHeight_"}};
  for (const auto& c : cases) {
    paths = write(shape.initNet(), c.predict);
    ASSERT_EQ(initError(network, paths.first, paths.second), c.loadError);
    std::vector<uint8_t> plane(8 * 6, 16);
    if (c.condition == nullptr) {
      EXPECT_EQ(runUniform(network, 16, 128, 128), 254);
      EXPECT_EQ(network.mask(), before);
      continue;
    }
    try {
      network.predict(plane.data(), 8, plane.data(), 8, plane.data(), 8);
      ADD_FAILURE() << c.condition;
    } catch (const nivra::EnforceNotMet& e) {
      EXPECT_EQ(e.condition(), c.condition);
      EXPECT_EQ(e.message(), "");
    }
    EXPECT_EQ(network.mask(), before);
    EXPECT_EQ(network.mask()[0], 254);
  }
}

nivra::OperatorDef convOp(const std::string& x, const std::string& w, const std::string& y) {
  nivra::OperatorDef conv;
  conv.type = "Conv";
  conv.input = {x, w};
  conv.output = {y};
  return conv;
}

TEST_F(PersonSegmentationTest, ANetworkPastABudgetIsRefusedAtLoadAndTheNextOneRuns) {
  SegmentationNet shape;
  shape.width = 64;
  shape.height = 64;
  shape.bias = 1;
  // 1024 x 1024 weights made by a Conv of 2,048 values, then a predict net whose second Conv
  // would do 2^32 multiply-adds a frame.
  nivra::NetDef heavyInit = shape.initNet();
  heavyInit.op.push_back(testsupport::fillOp("a", {1024, 1, 1, 1}, std::vector<float>(1024, 1)));
  heavyInit.op.push_back(convOp("a", "a", "w2"));
  heavyInit.op.push_back(testsupport::fillOp("w1", {1024, 3, 1, 1}, std::vector<float>(3072, 1)));
  nivra::NetDef heavyPredict;
  heavyPredict.external_input = {"data"};
  heavyPredict.op = {convOp("data", "w1", "h"), convOp("h", "w2", "h"), convOp("h", "w", "mask")};
  heavyPredict.external_output = {"mask"};
  // An init net holding 64 MiB beside an input of 4096 x 4096 (192 MiB).
  SegmentationNet largest = shape;
  largest.width = 4096;
  largest.height = 4096;
  nivra::NetDef fullInit = largest.initNet();
  fullInit.op.push_back(testsupport::fillOp("p", {1, 1, 64, 64}, std::vector<float>(4096, 0.5f)));
  fullInit.op.push_back(testsupport::fillOp("q", {4096, 1, 1, 1}, std::vector<float>(4096, 1)));
  fullInit.op.push_back(convOp("p", "q", "big"));
  const struct {
    nivra::NetDef init, predict;
    const char* error;
  } cases[] = {
      {heavyInit, heavyPredict, "operator Conv takes the network's work to more than its budget"},
      {fullInit, largest.predictNet(), "bytes takes the workspace past its budget"},
  };
  for (const auto& c : cases) {
    PersonSegmentation network;
    const auto bad = write(c.init, c.predict);
    const std::string error = initError(network, bad.first, bad.second);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(network.inputWidth_, 192);
    const auto good = write(shape.initNet(), shape.predictNet());
    ASSERT_EQ(initError(network, good.first, good.second), "");
    EXPECT_EQ(runUniform(network, 16, 128, 128), 254);
  }
}

// Empty Sigmoids, each into a name of its own, after the network's own operators.
nivra::NetDef withEmptyOutputs(nivra::NetDef net, int count) {
  net.op.push_back(testsupport::fillOp("empty", {0}, {}));
  for (int i = 0; i < count; ++i) {
    net.op.push_back(testsupport::sigmoidOp("empty", "name" + std::to_string(i)));
  }
  return net;
}

TEST_F(PersonSegmentationTest, ANetworkRefusedAtLoadNeverRunsAndTheLastGoodOneDoes) {
  SegmentationNet good;
  good.bias = 0.5f;
  // Each refused network, were it loaded, would run at the old size and give 254.
  SegmentationNet other;
  other.bias = 1;
  other.clip = false;
  SegmentationNet wide = other;
  wide.width = 64;
  wide.height = 64;
  // 3 to 1024 to 1024 to one channel: light at 8 x 6, past the budget of work at 64 x 64.
  nivra::NetDef heavyInit = wide.initNet();
  heavyInit.op.push_back(testsupport::fillOp("a", {1024, 1, 1, 1}, std::vector<float>(1024, 1)));
  heavyInit.op.push_back(convOp("a", "a", "w2"));
  heavyInit.op.push_back(testsupport::fillOp("w1", {1024, 3, 1, 1}, std::vector<float>(3072, 1)));
  heavyInit.op.push_back(testsupport::fillOp("w3", {1, 1024, 1, 1}, std::vector<float>(1024, 0)));
  nivra::NetDef heavyPredict;
  heavyPredict.external_input = {"data"};
  heavyPredict.op = {convOp("data", "w1", "h"), convOp("h", "w2", "h"), convOp("h", "w3", "mask")};
  heavyPredict.op.back().input.push_back("b");
  heavyPredict.external_output = {"mask"};
  SegmentationNet outOfRange = other;
  outOfRange.width = 5000;
  // 64 MiB held by the init net beside an input of 4096 x 4096 (192 MiB).
  SegmentationNet largest = other;
  largest.width = 4096;
  largest.height = 4096;
  // An input of 96 MiB and its copy fit beside each other; a third copy at a run does not,
  // within the budget of work.
  SegmentationNet half = other;
  half.width = 4096;
  half.height = 2048;
  nivra::NetDef copyingPredict = half.predictNet();
  copyingPredict.op.insert(copyingPredict.op.begin(), testsupport::sigmoidOp("data", "copy"));
  nivra::NetDef fullInit = largest.initNet();
  fullInit.op.push_back(testsupport::fillOp("p", {1, 1, 64, 64}, std::vector<float>(4096, 0.5f)));
  fullInit.op.push_back(testsupport::fillOp("q", {4096, 1, 1, 1}, std::vector<float>(4096, 1)));
  fullInit.op.push_back(convOp("p", "q", "big"));
  const struct {
    const char* what;
    nivra::NetDef init, predict;
    const char* error;
  } cases[] = {
      {"work", heavyInit, heavyPredict,
       "operator Conv takes the network's work to more than its budget"},
      {"input size", outOfRange.initNet(), outOfRange.predictNet(), "spatial_dim out of range."},
      {"memory", fullInit, largest.predictNet(), "bytes takes the workspace past its budget"},
      // The input is copied into the network's own input blob at a run.
      {"memory of the input's copy", largest.initNet(), largest.predictNet(),
       "input data of 201330688 bytes takes the workspace past its budget"},
      {"memory of a run", half.initNet(), copyingPredict,
       "operator Sigmoid output of 100667392 bytes takes the workspace past its budget"},
      // More operators than a run may do: refused as they are read.
      {"empty outputs in the init net", withEmptyOutputs(other.initNet(), 300000),
       other.predictNet(), "Failed to parse segmentation init net."},
      {"empty outputs in the predict net", other.initNet(),
       withEmptyOutputs(other.predictNet(), 300000), "Failed to parse segmentation predict net."},
  };
  PersonSegmentation network;
  auto paths = write(good.initNet(), good.predictNet());
  ASSERT_EQ(initError(network, paths.first, paths.second), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    paths = write(c.init, c.predict);
    const std::string error = initError(network, paths.first, paths.second);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(network.inputWidth_, 8);
    EXPECT_EQ(network.inputHeight_, 6);
    EXPECT_EQ(runUniform(network, 16, 128, 128), 127);
  }
  // A model file of a gigabyte (a sparse one) is refused unread.
  const std::string huge = dir_.path() + "/huge.pb";
  testsupport::writeFile(huge, "");
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 30);
  const auto next = write(other.initNet(), other.predictNet());
  EXPECT_EQ(
      initError(network, huge, next.second),
      "!tooLarge | Model file " + huge + " is larger than the 268435456 bytes a network may take.");
  EXPECT_EQ(
      initError(network, next.first, huge),
      "!tooLarge | Model file " + huge + " is larger than the 268435456 bytes a network may take.");
  EXPECT_EQ(runUniform(network, 16, 128, 128), 127);
  // The next good network replaces the last.
  ASSERT_EQ(initError(network, next.first, next.second), "");
  EXPECT_EQ(runUniform(network, 16, 128, 128), 254);
}

// What a workspace holds just before the last operator of `init` (with `input`, null) or of
// `predict` (with `input`, the run's input shape) runs, the whole predict network's copy counted.
int64_t heldBeforeTheLastOperator(nivra::NetDef init, nivra::NetDef predict,
                                  const std::vector<int64_t>* input) {
  const int64_t wholePredict = predict.bytes();
  (input == nullptr ? init : predict).op.pop_back();
  nivra::Predictor probe(init, predict, nullptr);
  if (input != nullptr) {
    nivra::TensorCPU data;
    data.Resize(*input);
    data.mutable_data<float>();
    std::vector<nivra::TensorCPU*> outputs;
    probe.run({&data}, &outputs);
  }
  return probe.ws()->bytes() - predict.bytes() + wholePredict;
}

// A network whose last operator, a Conv of a 64 x 64 plane into `channels` channels, writes a
// blob of a 1,200,000-byte name, last in the init network or in the predict one.
struct LongNameLast {
  bool inInit = false;
  int64_t channels = 1;
  SegmentationNet shape;

  nivra::NetDef initNet() const {
    nivra::NetDef init = shape.initNet();
    // Without "spatial_dim", an init network is still loaded at the old sizes.
    if (inInit) init.op.erase(init.op.begin());
    init.op.push_back(testsupport::fillOp("p", {1, 1, 64, 64}, std::vector<float>(4096, 0.5f)));
    init.op.push_back(testsupport::fillOp("q", {channels, 1, 1, 1},
                                          std::vector<float>(static_cast<size_t>(channels), 1)));
    if (inInit) init.op.push_back(convOp("p", "q", std::string(1200000, 'n')));
    return init;
  }
  nivra::NetDef predictNet() const {
    nivra::NetDef predict = shape.predictNet();
    if (!inInit) predict.op.push_back(convOp("p", "q", std::string(1200000, 'n')));
    return predict;
  }
};

// The last operator's output and the blob of its new name each fit what the workspace has left,
// but not together: the network is refused at load, as init and as predict, and the one loaded
// goes on giving a mask every frame. Were it loaded, it would fail every frame but its first
// (as predict) or every one (as init, at the old sizes) with the workspace past its budget.
TEST_F(PersonSegmentationTest, ALastOutputAndItsNewBlobFitOnlyApartAndTheNetworkIsRefused) {
  SegmentationNet good;
  good.bias = 0.5f;
  for (const bool inInit : {false, true}) {
    SCOPED_TRACE(inInit ? "as init" : "as predict");
    LongNameLast net;
    net.inInit = inInit;
    net.shape.bias = 1;
    net.shape.clip = false;
    // The output takes all the workspace has left but 16 to 32 KiB, far less than the name's
    // blob (1.2 MB) and far more than what planning counts beside the run's own blobs; its
    // channels and the weights holding them are sized together.
    const std::vector<int64_t> input{1, 3, good.height, good.width};
    constexpr int64_t kChannelBytes = 64 * 64 * 4;
    for (int round = 0; round < 4; ++round) {
      const int64_t left =
          nivra::kWorkspaceBudget -
          heldBeforeTheLastOperator(net.initNet(), net.predictNet(), inInit ? nullptr : &input);
      net.channels = (left - 16384 - 4096) / kChannelBytes;
    }
    ASSERT_GT(net.channels, 1000);
    ASSERT_LT(int64_t{1200000}, nivra::Workspace::blobBytes(std::string(1200000, 'n')));

    PersonSegmentation network;
    auto paths = write(good.initNet(), good.predictNet());
    ASSERT_EQ(initError(network, paths.first, paths.second), "");
    ASSERT_EQ(runUniform(network, 16, 128, 128), 127);
    paths = write(net.initNet(), net.predictNet());
    const std::string error = initError(network, paths.first, paths.second);
    EXPECT_NE(error.find("output of"), std::string::npos) << error;
    EXPECT_NE(error.find("bytes takes the workspace past its budget"), std::string::npos) << error;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      try {
        EXPECT_EQ(runUniform(network, 16, 128, 128), 127);
      } catch (const nivra::EnforceNotMet& e) {
        ADD_FAILURE() << e.what();
      }
    }
  }
}

// How a load in a child process ended.
enum class Ending { kLoaded, kRefused, kOutOfMemory, kOther };

std::string describe(Ending ending) {
  switch (ending) {
    case Ending::kLoaded:
      return "loaded";
    case Ending::kRefused:
      return "refused";
    case Ending::kOutOfMemory:
      return "std::bad_alloc";
    case Ending::kOther:
      break;
  }
  return "ended otherwise";
}

// Loads `loaded` in a child process, then limits its address space to what it holds and
// `headroom`, and loads `next` over it. A good load must then give the next network's mask
// (254) on every frame, a refusal must leave the loaded one's (127); the refusal's text goes to
// `report`.
Ending loadOverUnderALimit(const std::pair<std::string, std::string>& loaded,
                           const std::pair<std::string, std::string>& next, int64_t headroom,
                           const std::string& report) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 4;
    try {
      PersonSegmentation network;
      network.init(loaded.first, loaded.second);
      auto maskByte = [&network] {
        const size_t n = static_cast<size_t>(network.inputWidth_) * network.inputHeight_;
        std::vector<uint8_t> ys(n, 16), us(n, 128), vs(n, 128);
        return network.predict(ys.data(), 0, us.data(), 0, vs.data(), 0) ? network.mask()[0] : -1;
      };
      const rlimit limit{static_cast<rlim_t>(testsupport::statusBytes("VmSize") + headroom),
                         static_cast<rlim_t>(testsupport::statusBytes("VmSize") + headroom)};
      if (maskByte() != 127 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
      try {
        network.init(next.first, next.second);
        code = 0;
        for (int frame = 0; frame < 3; ++frame) {
          if (maskByte() != 254) code = 6;
        }
      } catch (const nivra::EnforceNotMet& e) {
        testsupport::writeFile(report, e.what());
        code = maskByte() == 127 ? 1 : 7;
      }
    } catch (const std::bad_alloc&) {
      code = 2;
    }
    _exit(code);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Ending::kOther;
  switch (WEXITSTATUS(status)) {
    case 0:
      return Ending::kLoaded;
    case 1:
      return Ending::kRefused;
    case 2:
      return Ending::kOutOfMemory;
    default:
      return Ending::kOther;
  }
}

// A network of 192 MiB is loaded; two large model files are loaded over it with the address
// space limited to what the process then holds, the load's own bound and 64 MiB to spare: the
// load keeps within its bound, so it is refused or loads and runs, and never runs out of
// memory. Dense files: 20 and 19 MB read into networks of 160 and 152 MB, which do not fit the
// networks' part of the bound together (refused as the predict file is read); 25 MB into an init
// network of 200 MB making a tensor of 100 MB, and 8 and 8 MB into 64 and 64 MB beside a 32 MB
// tensor (loaded). A model shaped like a real one, 240 MB of float weights in its init network,
// loads too: its network and its tensors are each within a workspace's budget.
TEST_F(PersonSegmentationTest, LargeModelsLoadedOverALargeOneUnderAnAddressSpaceLimitNeverRunOut) {
  SegmentationNet loadedShape;
  loadedShape.bias = 0.5f;
  nivra::NetDef loadedInit = loadedShape.initNet();
  loadedInit.op.push_back(testsupport::fillOp("p", {1, 1, 64, 64}, std::vector<float>(4096, 1)));
  loadedInit.op.push_back(testsupport::fillOp("q", {12288, 1, 1, 1}, std::vector<float>(12288, 1)));
  loadedInit.op.push_back(convOp("p", "q", "ballast"));
  const std::string loadedDir = dir_.path() + "/loaded";
  std::filesystem::create_directory(loadedDir);
  const auto loaded = testsupport::writeNetworks(loadedDir, loadedInit, loadedShape.predictNet());

  SegmentationNet next;
  next.bias = 1;
  const struct {
    const char* what;
    int64_t initValues, predictValues;  // dense ints; or, with no predict values, float weights
    Ending expected;
    const char* refusal;
  } cases[] = {
      {"networks too large together", 20000000, 19000000, Ending::kRefused,
       "The segmentation networks take more than the 268435456 bytes a load's networks may take."},
      {"an init network beside the tensors it makes", 25000000, 1000, Ending::kLoaded, ""},
      {"within one workspace", 8000000, 8000000, Ending::kLoaded, ""},
      {"an ordinary model of 240 MB", 60000000, 0, Ending::kLoaded, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string nextDir = dir_.path() + "/" + std::to_string(c.initValues);
    std::filesystem::create_directory(nextDir);
    std::pair<std::string, std::string> paths;
    {
      const auto nets = c.predictValues == 0
                            ? testsupport::weightedNetworks(next, c.initValues)
                            : testsupport::denseNetworks(next, c.initValues, c.predictValues);
      paths = testsupport::writeNetworks(nextDir, nets.first, nets.second);
    }
    const std::string report = nextDir + "/refusal.txt";
    const Ending ending = loadOverUnderALimit(
        loaded, paths, PersonSegmentation::kLoadBudget + (int64_t{64} << 20), report);
    EXPECT_EQ(describe(ending), describe(c.expected));
    if (ending == Ending::kRefused) {
      std::ifstream refusal(report);
      const std::string text((std::istreambuf_iterator<char>(refusal)),
                             std::istreambuf_iterator<char>());
      EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
    }
  }
}

TEST_F(PersonSegmentationTest, AModelJustWithinTheBudgetOfWorkLoads) {
  // Three Convs, 3 to 1024 to 1024 to one channel: 1,052,672 multiply-adds a pixel, so 2^30 fall
  // between 31 x 31 and 32 x 32 pixels. Loading proves the work without running it.
  auto load = [&](PersonSegmentation& network, int side) {
    SegmentationNet shape;
    shape.width = side;
    shape.height = side;
    nivra::NetDef init = shape.initNet();
    init.op.push_back(testsupport::fillOp("a", {1024, 1, 1, 1}, std::vector<float>(1024, 1)));
    init.op.push_back(convOp("a", "a", "w2"));
    init.op.push_back(testsupport::fillOp("w1", {1024, 3, 1, 1}, std::vector<float>(3072, 1)));
    init.op.push_back(testsupport::fillOp("w3", {1, 1024, 1, 1}, std::vector<float>(1024, 1)));
    nivra::NetDef predict;
    predict.external_input = {"data"};
    predict.op = {convOp("data", "w1", "h"), convOp("h", "w2", "h"), convOp("h", "w3", "mask")};
    predict.external_output = {"mask"};
    const auto paths = write(init, predict);
    return initError(network, paths.first, paths.second);
  };
  PersonSegmentation network;
  EXPECT_EQ(load(network, 31), "");
  EXPECT_EQ(network.inputWidth_, 31);
  PersonSegmentation over;
  EXPECT_NE(load(over, 32).find("multiply-adds a run (3145728 before it, 1073741824 its own)"),
            std::string::npos);
  EXPECT_EQ(over.inputWidth_, 192);
}

TEST_F(PersonSegmentationTest, AnInitNetTensorUnderTheInputsNameGivesWayToIt) {
  SegmentationNet shape;
  shape.bias = 0.5f;
  nivra::NetDef init = shape.initNet();
  nivra::OperatorDef ints;
  ints.type = "GivenTensorIntFill";
  ints.output = {"__PSEG_INPUT"};
  ints.arg = {testsupport::intsArg("shape", {4096}),
              testsupport::intsArg("values", std::vector<int64_t>(4096, 7))};
  init.op.push_back(ints);
  nivra::NetDef predict = shape.predictNet();
  predict.external_input = {"__PSEG_INPUT"};
  predict.op[0].input[0] = "__PSEG_INPUT";
  PersonSegmentation network;
  const auto paths = write(init, predict);
  ASSERT_EQ(initError(network, paths.first, paths.second), "");
  EXPECT_EQ(runUniform(network, 16, 128, 128), 127);
}

// A predict network whose output is made by none of its operators yet is there at every run, its
// own input or a tensor the init network left, loads and gives it as the mask.
TEST_F(PersonSegmentationTest, AnOutputThatIsTheInputOrAnInitTensorLoadsAndIsTheMask) {
  SegmentationNet shape;
  nivra::NetDef echo;
  echo.external_input = {"data"};
  echo.external_output = {"data"};
  nivra::NetDef init = shape.initNet();
  init.op.push_back(testsupport::fillOp(
      "held", {1, 1, shape.height, shape.width},
      std::vector<float>(static_cast<size_t>(shape.width * shape.height), 0.5f)));
  nivra::NetDef held;
  held.external_input = {"data"};
  held.external_output = {"held"};
  PersonSegmentation network;
  auto paths = write(shape.initNet(), echo);
  ASSERT_EQ(initError(network, paths.first, paths.second), "");
  // Channel 0 of the input, Y' = (Y - 16) / 219.
  EXPECT_EQ(runUniform(network, 235, 128, 128), 254);
  EXPECT_EQ(runUniform(network, 16, 128, 128), 0);
  paths = write(init, held);
  ASSERT_EQ(initError(network, paths.first, paths.second), "");
  EXPECT_EQ(runUniform(network, 235, 128, 128), 127);
  EXPECT_EQ(runUniform(network, 16, 128, 128), 127);
}

}  // namespace

// A run leaves every blob it writes, and the next run makes each output beside the one it
// replaces: a predict network whose large output, made by each kind of operator, fits its first
// run but not the runs after it is refused at load, and the network loaded goes on giving its
// mask; one whose output fits every run loads and gives its mask every frame.
TEST_F(PersonSegmentationTest, APredictNetworkThatFitsItsFirstRunOnlyIsRefusedAtLoad) {
  SegmentationNet good;
  good.bias = 0.5f;
  SegmentationNet shape;
  shape.width = 64;
  shape.height = 64;
  shape.bias = 1;
  constexpr int64_t kPlaneBytes = 64 * 64 * 4;
  // The channels of an output that takes `share` of a workspace's budget.
  const auto channels = [](double share) {
    return static_cast<int64_t>(share * static_cast<double>(nivra::kWorkspaceBudget)) / kPlaneBytes;
  };
  const struct {
    const char* kind;
    // What a first run and every later one hold: the output, or an init tensor under it and
    // the output, beside the output it replaces.
    double fitsEveryRun, fitsTheFirstOnly;
  } kinds[] = {{"Conv", 0.45, 0.7}, {"Sigmoid", 0.3, 0.4}, {"Clip", 0.3, 0.4}};
  for (const auto& kind : kinds) {
    for (const bool firstOnly : {false, true}) {
      SCOPED_TRACE(std::string(kind.kind) + (firstOnly ? ", fits the first run only" : ""));
      const int64_t c = channels(firstOnly ? kind.fitsTheFirstOnly : kind.fitsEveryRun);
      nivra::NetDef init = shape.initNet();
      init.op.push_back(
          testsupport::fillOp("w2", {1, c, 1, 1}, std::vector<float>(static_cast<size_t>(c), 0)));
      nivra::NetDef predict;
      predict.external_input = {"data"};
      const std::string type = kind.kind;
      if (type == "Conv") {
        init.op.push_back(testsupport::fillOp("wide", {c, 3, 1, 1},
                                              std::vector<float>(static_cast<size_t>(c) * 3, 0)));
        predict.op.push_back(convOp("data", "wide", "large"));
      } else {
        init.op.push_back(testsupport::fillOp(
            "source", {1, c, 64, 64}, std::vector<float>(static_cast<size_t>(c) * 4096, 0)));
        nivra::OperatorDef op = testsupport::sigmoidOp("source", "large");
        op.type = type;
        predict.op.push_back(op);
      }
      nivra::OperatorDef mask = convOp("large", "w2", "mask");
      mask.input.push_back("b");
      predict.op.push_back(mask);
      predict.external_output = {"mask"};

      PersonSegmentation network;
      auto paths = write(good.initNet(), good.predictNet());
      ASSERT_EQ(initError(network, paths.first, paths.second), "");
      paths = write(init, predict);
      const std::string error = initError(network, paths.first, paths.second);
      if (firstOnly) {
        EXPECT_NE(error.find("bytes takes the workspace past its budget"), std::string::npos)
            << error;
      } else {
        EXPECT_EQ(error, "");
      }
      for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        try {
          EXPECT_EQ(runUniform(network, 16, 128, 128), firstOnly ? 127 : 254);
        } catch (const nivra::EnforceNotMet& e) {
          ADD_FAILURE() << e.what();
        }
      }
    }
  }
}
