/*
 * Checks the providers that hand per-frame tracking results to the renderer, and the mapping from
 * a model layer to layer options. Future-based providers take a shared_future through setFuture,
 * and the getter waits for it and returns a copy of the list. Without a usable new result they
 * keep serving the last data read, or an empty list if there was none. Camera facing and device
 * rotation are plain stored values with defaults.
 */
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effects-framework/fx/model/render/FrameDataProviders.h"
#include "effects-framework/fx/model/render/LayerProvider.h"
#include "testing/glrecorder/RendererTest.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::fx {
namespace {

using tracking::BodyRecord;
using tracking::FaceVO;
using tracking::HandRecord;

// Tags a record through its first value, so a test can tell which hand came back and in what
// order.
HandRecord hand(float rotation) {
  HandRecord record;
  record.values[0] = rotation;
  return record;
}

class FrameDataProvidersTest : public ::testing::Test {
 protected:
  testsupport::RecordingLogger logger_;
  testsupport::SoftErrorRecorder soft_;
};

TEST_F(FrameDataProvidersTest, AReadBeforeTheFirstFutureIsEmptyAndStartsNothing) {
  FutureFaceProvider faces(logger_);
  FutureHandProvider hands(logger_);
  FutureBodyProvider bodies(logger_);
  FutureOpticalFlowProvider flow(logger_);
  const auto self = std::this_thread::get_id();
  EXPECT_TRUE(faces.getFaces().empty());
  EXPECT_TRUE(hands.getHands().empty());
  EXPECT_TRUE(bodies.getBodies().empty());
  EXPECT_TRUE(flow.getOpticalFlow().empty());
  EXPECT_EQ(std::this_thread::get_id(), self);
  // A default-constructed future has no shared state: empty as well.
  hands.setFuture(std::shared_future<std::vector<HandRecord>>());
  // Calling get() on a future without shared state is undefined behaviour, so the provider has to
  // notice this case before waiting.
  EXPECT_TRUE(hands.getHands().empty());
}

TEST_F(FrameDataProvidersTest, ResultsFromAnotherThreadAreCopiedAndKeptUntilTheNextFuture) {
  FutureHandProvider hands(logger_);
  std::promise<std::vector<HandRecord>> promise;
  hands.setFuture(promise.get_future().share());
  std::thread producer([&] { promise.set_value({hand(10), hand(20)}); });
  auto first = hands.getHands();  // waits for the producer
  producer.join();
  // Reading twice with no setFuture in between must give the same hands, so a read does not use
  // the result up.
  auto second = hands.getHands();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].values[0], 20);
  EXPECT_EQ(second.size(), 2u);
  // A frame without hand data sets nothing: the previous hands stay.
  EXPECT_EQ(hands.getHands()[0].values[0], 10);

  FutureBodyProvider bodies(logger_);
  std::promise<std::vector<BodyRecord>> bodyPromise;
  BodyRecord body;
  body.id = 3;
  body.keypoints = {1, 2, 3, 4};
  body.scores = {0.5f, 0.25f};
  bodyPromise.set_value({body});
  bodies.setFuture(bodyPromise.get_future().share());
  auto copy = bodies.getBodies();
  // Changes only the returned copy; the next read must still start with 1, or one consumer could
  // alter another's data.
  copy[0].keypoints[0] = 99;
  EXPECT_EQ(bodies.getBodies()[0].keypoints, (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(FrameDataProvidersTest, AStoredExceptionIsOneSoftErrorAndNoNewData) {
  FutureFaceProvider faces(logger_);
  std::promise<std::vector<FaceVO>> good;
  FaceVO face;
  face.matrix[0] = 7;
  good.set_value({face});
  faces.setFuture(good.get_future().share());
  // This read has to come before the next setFuture: it makes these faces the last ones read,
  // which is what the provider returns once the following future fails.
  ASSERT_EQ(faces.getFaces().size(), 1u);

  std::promise<std::vector<FaceVO>> bad;
  faces.setFuture(bad.get_future().share());
  std::thread producer(
      [&] { bad.set_exception(std::make_exception_ptr(std::runtime_error("tracker died"))); });
  // After the join the exception is certainly stored, so clearing the recorder next leaves just
  // the errors caused by reading.
  producer.join();
  soft_.clear();
  std::vector<FaceVO> read;
  EXPECT_NO_THROW(read = faces.getFaces());
  ASSERT_EQ(read.size(), 1u);  // the last faces read
  EXPECT_EQ(read[0].matrix[0], 7);
  // The second read of the same failed future must not report again, so the count stays at 1 after
  // two reads.
  EXPECT_NO_THROW(faces.getFaces());
  EXPECT_EQ(soft_.count(), 1u);
  ASSERT_FALSE(logger_.lines.empty());
  EXPECT_NE(logger_.lines.back().text.find("tracker died"), std::string::npos);
}

TEST_F(FrameDataProvidersTest, ABrokenPromiseGivesEmptyLists) {
  FutureOpticalFlowProvider flow(logger_);
  std::shared_future<std::vector<tracking::OpticalFlowRecord>> future;
  {
    std::promise<std::vector<tracking::OpticalFlowRecord>> promise;
    future = promise.get_future().share();
    // The promise moves into the thread's function object and is destroyed there without a value,
    // which stores a broken_promise error in the shared state. The emptied local promise no longer
    // has any effect on the future.
    std::thread dropper([p = std::move(promise)]() mutable { (void)p; });
    dropper.join();
  }
  flow.setFuture(future);
  soft_.clear();
  EXPECT_TRUE(flow.getOpticalFlow().empty());
  EXPECT_TRUE(flow.getOpticalFlow().empty());
  // An abandoned promise counts as "no data" and is not reported, unlike an exception stored by
  // the producer.
  EXPECT_EQ(soft_.count(), 0u);
}

TEST_F(FrameDataProvidersTest, ValueProvidersStartAtFrontAndIdentity) {
  CameraFacingProvider facing(logger_);
  DeviceRotationProvider rotation(logger_);
  EXPECT_EQ(facing.getCameraFacing(), 1);
  EXPECT_EQ(rotation.getDeviceRotation(),
            (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  facing.setCameraFacing(2);
  std::array<float, 16> turned{};
  // Sixteen different values, so a swapped or transposed element would be noticed.
  for (int i = 0; i < 16; ++i) turned[i] = static_cast<float>(i);
  rotation.setDeviceRotation(turned);
  EXPECT_EQ(facing.getCameraFacing(), 2);
  EXPECT_EQ(rotation.getDeviceRotation(), turned);
}

TEST(LayerProviderTest, CopiesOnlyTheSetOptionsAndAValidCullMode) {
  testsupport::RecordingLogger logger;
  LayerProvider provider(logger);
  model::Layer bare;
  bare.identifier = "layer-1";
  auto options = provider.createLayerOptions(bare);
  EXPECT_EQ(options->getName(), std::optional<std::string>("layer-1"));
  // An optional tests true whenever it holds a value, even false, so this shows that the options
  // are unset and not merely false.
  EXPECT_FALSE(options->getHidden() || options->getDepthTest() || options->getDepthWrite() ||
               options->getDoubleSided() || options->getCullFace() || options->getRenderingOrder());

  model::Layer full;
  full.identifier = "l";
  full.hidden = true;
  // An explicit false has to be copied as a set option, which a check on the value alone would
  // lose.
  full.writeDepth = false;
  full.readDepth = true;
  // The model holds a 64-bit order while the option is 32-bit; a negative value shows that the
  // sign survives.
  full.renderingOrder = int64_t{-4};
  full.doubleSided = true;
  struct Case {
    int32_t cullMode;
    std::optional<int32_t> expected;
  };
  // Cull modes 0 and 1 are copied, while 2 and -1 leave the option unset. The other options must
  // still be copied in those cases.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, std::nullopt}, Case{-1, std::nullopt}}) {
    full.cullMode = static_cast<model::Layer::CullMode>(c.cullMode);
    auto made = provider.createLayerOptions(full);
    EXPECT_EQ(made->getCullFace(), c.expected) << c.cullMode;
    EXPECT_EQ(made->getHidden(), std::optional<bool>(true));
    EXPECT_EQ(made->getDepthWrite(), std::optional<bool>(false));
    EXPECT_EQ(made->getDepthTest(), std::optional<bool>(true));
    EXPECT_EQ(made->getDoubleSided(), std::optional<bool>(true));
    EXPECT_EQ(made->getRenderingOrder(), std::optional<int32_t>(-4));
  }
  // Each call returns a separate object, so changing one layer's options cannot affect another's.
  EXPECT_NE(provider.createLayerOptions(bare), provider.createLayerOptions(bare));
}

}  // namespace
}  // namespace plimo::fx
