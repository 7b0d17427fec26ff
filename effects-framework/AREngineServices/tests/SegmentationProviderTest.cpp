#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nivra/nivra.h>

#include "effects-framework/AREngineServices/SegmentationProvider.h"
#include "effects-framework/common/InvariantException.h"
#include "testing/nivra/TestNetworks.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::dataprovider {
namespace {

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

  NullLogger logger_;
  testsupport::NetworkDir dir_;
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
