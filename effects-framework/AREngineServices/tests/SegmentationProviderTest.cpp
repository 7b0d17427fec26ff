#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "effects-framework/AREngineServices/SegmentationProvider.h"
#include "effects-framework/common/InvariantException.h"
#include "testing/nivra/TestNetworks.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::dataprovider {
namespace {

using testsupport::SegmentationNet;

class NullLogger : public platform::ILogger {
 public:
  void log(platform::LogLevel, const char*, ...) override {}
};

struct I420 {
  int width, height;
  std::vector<uint8_t> y, u, v;
  int chromaWidth() const { return (width + 1) / 2; }
};

// The top `topRows` rows white (235), the rest black (16); neutral chroma.
I420 frame(int width, int height, int topRows) {
  I420 f{width, height, {}, {}, {}};
  f.y.assign(static_cast<size_t>(width) * height, 16);
  std::fill(f.y.begin(), f.y.begin() + static_cast<size_t>(topRows) * width, 235);
  const size_t chroma = static_cast<size_t>(f.chromaWidth()) * ((height + 1) / 2);
  f.u.assign(chroma, 128);
  f.v.assign(chroma, 128);
  return f;
}

class SegmentationProviderTest : public testing::Test {
 protected:
  std::unique_ptr<SegmentationProvider> make(int32_t maxWaitMicros = 5'000'000) {
    return std::make_unique<SegmentationProvider>(logger_, 60'000'000, maxWaitMicros, 60'000'000);
  }
  void load(SegmentationProvider& provider, const testsupport::SegmentationNet& shape) {
    const auto paths = testsupport::writeNetworks(dir_.path(), shape.initNet(), shape.predictNet());
    provider.loadModels(paths.first, paths.second);
  }
  void post(SegmentationProvider& provider, const I420& f, int rotation, bool mirrored) {
    fx::FrameDescription d;
    d.width = f.width;
    d.height = f.height;
    d.rowStride = f.width;
    d.rotation = rotation;
    d.mirrored = mirrored;
    provider.postFrame(d, f.y.data(), f.y.data() + f.y.size(), f.width, f.u.data(),
                       f.u.data() + f.u.size(), f.chromaWidth(), f.v.data(),
                       f.v.data() + f.v.size(), f.chromaWidth());
  }

  // The mask's first byte of the first result after `last` (updated) for a frame posted now.
  int nextMask(SegmentationProvider& provider, std::shared_ptr<SegmentationResult>& last) {
    post(provider, frame(16, 8, 0), 0, false);
    std::shared_ptr<SegmentationResult> result;
    do {
      result = provider.getSegmentation();
    } while (result == nullptr || result == last);
    last = result;
    return result->mask.get().at(0);
  }
  // A provider with a network of bias 0.5 loaded, whose masks are 127; `last` its first result.
  std::unique_ptr<SegmentationProvider> makeLoaded(std::shared_ptr<SegmentationResult>& last) {
    auto provider = make();
    SegmentationNet good;
    good.bias = 0.5f;
    load(*provider, good);
    EXPECT_EQ(nextMask(*provider, last), 127);
    return provider;
  }
  // The message of the load's failure; empty when it loads.
  std::string loadError(SegmentationProvider& provider, const std::string& init,
                        const std::string& predict) {
    try {
      provider.loadModels(init, predict);
      return "";
    } catch (const nivra::EnforceNotMet& e) {
      return e.message();
    }
  }

  NullLogger logger_;
  testsupport::NetworkDir dir_;
};

void writeAt(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ::close(fd);
}

// Sets the load's read hook for a scope.
class ReadHookScope {
 public:
  explicit ReadHookScope(PersonSegmentation::ReadHook hook) {
    PersonSegmentation::setReadHookForTesting(std::move(hook));
  }
  ~ReadHookScope() { PersonSegmentation::setReadHookForTesting(nullptr); }
};

TEST_F(SegmentationProviderTest, NoResultBeforeTheFirstFrame) {
  auto provider = make(0);
  EXPECT_EQ(provider->getSegmentation(), nullptr);
}

TEST_F(SegmentationProviderTest, QuarterTurnGivesTheUprightSize) {
  auto provider = make();
  testsupport::SegmentationNet shape;
  shape.bias = 1;
  load(*provider, shape);
  post(*provider, frame(1280, 720, 0), 90, false);
  std::shared_ptr<SegmentationResult> result = provider->getSegmentation();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->width, 720);
  EXPECT_EQ(result->height, 1280);
  const std::vector<uint8_t>& mask = result->mask.get();
  EXPECT_EQ(mask.size(), 921'600u);
  EXPECT_EQ(mask.front(), 254);
  EXPECT_EQ(mask.back(), 254);
}

TEST_F(SegmentationProviderTest, NonSquareNetworkReadsUprightPlanesAtEveryRotation) {
  // Mask = Y'. The frame's top half is white; upright and mirrored, it lands on this side:
  const struct {
    int rotation;
    bool mirrored;
    const char* whiteSide;
  } cases[] = {{0, false, "top"},     {180, false, "bottom"}, {90, false, "left"},
               {270, false, "right"}, {90, true, "left"},     {270, true, "right"}};
  testsupport::SegmentationNet shape;
  shape.width = 8;
  shape.height = 6;
  shape.wy = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    auto provider = make();
    load(*provider, shape);
    post(*provider, frame(64, 48, 24), c.rotation, c.mirrored);
    std::shared_ptr<SegmentationResult> result = provider->getSegmentation();
    ASSERT_NE(result, nullptr);
    const std::vector<uint8_t>& mask = result->mask.get();
    const int w = result->width, h = result->height;
    ASSERT_EQ(mask.size(), static_cast<size_t>(w * h));
    const std::string side = c.whiteSide;
    const int nearX = side == "left" ? w / 8 : side == "right" ? w - 1 - w / 8 : w / 2;
    const int nearY = side == "top" ? h / 8 : side == "bottom" ? h - 1 - h / 8 : h / 2;
    const int farX = side == "left" ? w - 1 - w / 8 : side == "right" ? w / 8 : w / 2;
    const int farY = side == "top" ? h - 1 - h / 8 : side == "bottom" ? h / 8 : h / 2;
    EXPECT_GT(mask[nearY * w + nearX], 200);
    EXPECT_LT(mask[farY * w + farX], 50);
  }
}

TEST_F(SegmentationProviderTest, FrameWithoutNetworkFailsItsResultAndWorkGoesOn) {
  testsupport::SoftErrorRecorder softErrors;
  auto provider = make();
  post(*provider, frame(16, 8, 0), 0, false);
  std::shared_ptr<SegmentationResult> failed = provider->getSegmentation();
  ASSERT_NE(failed, nullptr);
  try {
    failed->mask.get();
    ADD_FAILURE() << "no failure";
  } catch (const InvariantException& e) {
    EXPECT_STREQ(e.what(), "Person segmentation model failed");
  }
  EXPECT_EQ(softErrors.count(), 1u);
  testsupport::SegmentationNet shape;
  shape.bias = 0.5f;
  load(*provider, shape);
  post(*provider, frame(16, 8, 0), 0, false);
  std::shared_ptr<SegmentationResult> next;
  do {
    next = provider->getSegmentation();
  } while (next == failed);
  EXPECT_EQ(next->mask.get().at(0), 127);
}

TEST_F(SegmentationProviderTest, ARefusedLoadLeavesTheMasksOfTheLastGoodNetwork) {
  testsupport::SoftErrorRecorder softErrors;
  auto provider = make();
  testsupport::SegmentationNet good;
  good.bias = 0.5f;
  load(*provider, good);
  // Refused for its input size; loaded, it would give 254 at the old one.
  testsupport::SegmentationNet refused;
  refused.bias = 1;
  refused.width = 5000;
  std::shared_ptr<SegmentationResult> last;
  for (int round = 0; round < 3; ++round) {
    if (round == 1) {
      EXPECT_THROW(load(*provider, refused), nivra::EnforceNotMet);
    }
    post(*provider, frame(16, 8, 0), 0, false);
    std::shared_ptr<SegmentationResult> result;
    do {
      result = provider->getSegmentation();
    } while (result == last);
    last = result;
    EXPECT_EQ(result->mask.get().at(0), 127) << round;
  }
  EXPECT_EQ(softErrors.count(), 0u);
}

TEST_F(SegmentationProviderTest, RefusedLoadsWhileFramesArriveNeverGiveTheirMasks) {
  testsupport::SoftErrorRecorder softErrors;
  auto provider = make();
  testsupport::SegmentationNet first;
  first.bias = 0.5f;
  testsupport::SegmentationNet second;
  second.bias = 0.25f;
  // Each refused network, were it loaded, would give 254.
  testsupport::SegmentationNet outOfRange;
  outOfRange.bias = 1;
  outOfRange.width = 5000;
  // 60,000 channels at 64 x 64: within the budget of work, a gigabyte of output at a run.
  testsupport::SegmentationNet wide = outOfRange;
  wide.width = 64;
  wide.height = 64;
  nivra::NetDef wideInit = wide.initNet();
  wideInit.op[1] = testsupport::fillOp("w", {60000, 3, 1, 1}, std::vector<float>(180000, 0));
  wideInit.op[2] = testsupport::fillOp("b", {60000}, std::vector<float>(60000, 1));
  load(*provider, first);
  // The camera posts frames all along, on its own thread.
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    const I420 f = frame(16, 8, 0);
    while (!stop.load()) post(*provider, f, 0, false);
  });
  std::vector<int> masks;
  std::shared_ptr<SegmentationResult> last;
  auto nextMask = [&] {
    std::shared_ptr<SegmentationResult> result;
    do {
      result = provider->getSegmentation();
    } while (result == nullptr || result == last);
    last = result;
    masks.push_back(result->mask.get().at(0));
    return masks.back();
  };
  for (int round = 0; round < 4; ++round) {
    EXPECT_THROW(load(*provider, outOfRange), nivra::EnforceNotMet);
    const auto paths = testsupport::writeNetworks(dir_.path(), wideInit, wide.predictNet());
    EXPECT_THROW(provider->loadModels(paths.first, paths.second), nivra::EnforceNotMet);
    nextMask();
    load(*provider, round % 2 == 0 ? second : first);
    // Frames made before the load may still give the last network's mask.
    const int wanted = round % 2 == 0 ? 63 : 127;
    while (nextMask() != wanted) {
    }
  }
  stop = true;
  camera.join();
  for (int mask : masks) EXPECT_TRUE(mask == 127 || mask == 63) << mask;
  EXPECT_EQ(softErrors.count(), 0u);
}

// A model file written by another while the load reads it, after the load's first piece: in
// place, longer, of the same size or shorter (a writer that opens it without emptying it, then
// cuts it to its length), emptied and written again, or replaced by a new file renamed over it (the
// one opened is unlinked: a later load reads the new one). The version the load opened gives 63
// (bias 0.25); the other, with the opposite bias (1) and other values, 254; the file read is more
// than three pieces long.
TEST_F(SegmentationProviderTest, AModelFileChangedWhileReadIsRefusedAndTheLoadedNetworkKept) {
  testsupport::SoftErrorRecorder softErrors;
  enum class Change { Longer, SameSize, Shorter, Emptied, RenamedOver };
  // The init file with `values` weights, or the predict file with as many bytes of unused values;
  // `other` the other version.
  auto version = [](bool init, int64_t values, bool other) {
    SegmentationNet shape;
    shape.bias = other ? 1.0f : 0.25f;
    nivra::NetDef initNet = shape.initNet();
    nivra::NetDef predictNet = shape.predictNet();
    if (init) {
      initNet.op.push_back(testsupport::fillOp(
          "weights", {values}, std::vector<float>(static_cast<size_t>(values), other ? 2.f : 3.f)));
    } else {
      // A byte a value in the file, four in the init file's weights.
      predictNet.op[0].arg.push_back(testsupport::intsArg(
          "unused", std::vector<int64_t>(static_cast<size_t>(4 * values), other ? 2 : 3)));
    }
    return std::make_pair(initNet.SerializeAsString(), predictNet.SerializeAsString());
  };
  constexpr int64_t kValues = 16 << 10;
  const struct {
    bool init;
    Change change;
  } cases[] = {{true, Change::Longer},      {true, Change::SameSize},    {true, Change::Shorter},
               {true, Change::Emptied},     {true, Change::RenamedOver}, {false, Change::Longer},
               {false, Change::SameSize},   {false, Change::Shorter},    {false, Change::Emptied},
               {false, Change::RenamedOver}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.init ? "init " : "predict ") + std::to_string(int(c.change)));
    std::shared_ptr<SegmentationResult> last;
    auto provider = makeLoaded(last);

    const auto opened = version(c.init, kValues, false);
    const std::string initPath = dir_.path() + "/changed_init.pb";
    const std::string predictPath = dir_.path() + "/changed_predict.pb";
    testsupport::writeFile(initPath, opened.first);
    testsupport::writeFile(predictPath, opened.second);
    const std::string changed = c.init ? initPath : predictPath;
    const std::string& openedBytes = c.init ? opened.first : opened.second;
    ASSERT_GT(openedBytes.size(), 3u * (16 << 10));
    // File times move in clock ticks: the version opened was written a tick before the load,
    // as a model is, so that one written while it is read has other times.
    const struct timespec written[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), written, 0), 0);
    const int64_t otherValues = c.change == Change::Longer    ? 2 * kValues
                                : c.change == Change::Shorter ? kValues / 2
                                                              : kValues;
    const auto other = version(c.init, otherValues, true);
    const std::string& otherBytes = c.init ? other.first : other.second;
    if (c.change == Change::SameSize) {
      ASSERT_EQ(otherBytes.size(), openedBytes.size());
    }
    int changes = 0;
    ReadHookScope hook([&](const std::string& path, uint64_t read) {
      if (changes != 0 || path != changed || read != (16 << 10)) return;
      ++changes;
      if (c.change == Change::Emptied) {
        // Cut to nothing, then written again, as a writer that truncates on open does.
        writeAt(changed, "");
        writeAt(changed, otherBytes);
      } else if (c.change == Change::RenamedOver) {
        testsupport::writeFile(changed + ".new", otherBytes);
        ASSERT_EQ(std::rename((changed + ".new").c_str(), changed.c_str()), 0);
      } else {
        writeAt(changed, otherBytes);
      }
    });
    const std::string error = loadError(*provider, initPath, predictPath);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(error, "Model file " + changed + " changed while it was read.");
    EXPECT_EQ(nextMask(*provider, last), 127);
    // Once the file stands still it loads.
    EXPECT_EQ(loadError(*provider, initPath, predictPath), "");
    EXPECT_EQ(nextMask(*provider, last), c.init ? 254 : 63);
  }
  EXPECT_EQ(softErrors.count(), 0u);
}

// Predict networks that cannot give the mask: its output made by none of the operators, a file
// cut between its inputs and its outputs, no output named, two named. Each would replace the
// network and fail every frame; each is refused at load, the loaded network giving its masks.
TEST_F(SegmentationProviderTest, APredictNetworkThatCannotGiveItsMaskIsRefusedAtLoad) {
  testsupport::SoftErrorRecorder softErrors;
  SegmentationNet shape;
  shape.bias = 1;
  nivra::NetDef unmade;
  unmade.external_input = {"__PSEG_INPUT"};
  unmade.op.push_back(testsupport::sigmoidOp("__PSEG_INPUT", "out"));
  unmade.external_output = {"mask"};
  const std::string whole = shape.predictNet().SerializeAsString();
  nivra::NetDef noOutput = shape.predictNet();
  noOutput.external_output.clear();
  const std::string cut = whole.substr(0, noOutput.SerializeAsString().size());
  ASSERT_LT(cut.size(), whole.size());
  nivra::NetDef outputs = shape.predictNet();
  outputs.external_output = {"mask", "b"};
  const struct {
    const char* name;
    std::string predict;
    const char* error;
  } cases[] = {
      {"made by nothing", unmade.SerializeAsString(),
       "predict network's output mask is made by none of its operators"},
      {"cut before its outputs", cut, "Segmentation predict net needs one external output, has 0."},
      {"no output", noOutput.SerializeAsString(),
       "Segmentation predict net needs one external output, has 0."},
      {"two outputs", outputs.SerializeAsString(),
       "Segmentation predict net needs one external output, has 2."},
  };
  std::shared_ptr<SegmentationResult> last;
  auto provider = makeLoaded(last);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paths = testsupport::writeNetworks(dir_.path(), shape.initNet(), shape.predictNet());
    testsupport::writeFile(paths.second, c.predict);
    EXPECT_EQ(loadError(*provider, paths.first, paths.second), c.error);
    EXPECT_EQ(nextMask(*provider, last), 127);
    EXPECT_EQ(nextMask(*provider, last), 127);
  }
  EXPECT_EQ(softErrors.count(), 0u);
}

TEST_F(SegmentationProviderTest, FrameShorterThanItsPlanesIsRefusedUnread) {
  testsupport::SoftErrorRecorder softErrors;
  auto provider = make();
  testsupport::SegmentationNet shape;
  load(*provider, shape);
  I420 f = frame(16, 8, 0);
  f.y.resize(100);
  post(*provider, f, 0, false);
  std::shared_ptr<SegmentationResult> result = provider->getSegmentation();
  ASSERT_NE(result, nullptr);
  EXPECT_THROW(result->mask.get(), InvariantException);
}

}  // namespace
}  // namespace plimo::dataprovider
