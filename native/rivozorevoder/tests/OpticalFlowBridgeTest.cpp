/*
 * Feeds image frames to the optical flow provider, through the host or straight into its native
 * peer, and checks the size of the flow. The image source has to be set up before the frames,
 * because its size and stride decide how many bytes a frame needs. Where a flow is expected, two
 * frames are sent first.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/tests/FxBridgeJvm.h"
#include "testing/recorders/SoftErrorRecorder.h"

namespace plimo::services::android::testing {
namespace {

constexpr const char* kOpticalFlowImpl =
    "Lcom/velkor/lensway/rivozorevoder/dataproviders/opticalflow/implementation/"
    "OpticalFlowProviderImpl;";

class OpticalFlowBridgeTest : public FxBridgeJvmTest {
 protected:
  void SetUp() override {
    FxBridgeJvmTest::SetUp();
    auto manifest = std::make_shared<manifest::Manifest>();
    manifest->opticalFlow = true;
    host_->prepareServices(manifest);
  }
  // Gives 0 both for a missing provider and for an empty flow, so the tests check the pointers
  // separately where that matters.
  size_t flowSize() {
    std::shared_ptr<dataprovider::IOpticalFlowDataProvider> provider =
        host_->getOpticalFlowDataProvider();
    return provider ? provider->getOpticalFlow()->get().size() : 0;
  }
};

TEST_F(OpticalFlowBridgeTest, FramesFromTheHostReachTheFlow) {
  ASSERT_NE(host_->getOpticalFlowDataProviderAndroid(), nullptr);
  EXPECT_EQ(flowSize(), 0u);
  // Rows are 72 bytes apart but only 64 wide, so the flow's size has to come from the width, not
  // from the stride.
  host_->setupImageSourceFacet({64, 48, 72, 1, 36, 1, 36, 1, 0, false});
  std::vector<uint8_t> frame(72 * 48, 80);
  jbyteArray first = bytes(frame);
  host_->updateFrame(first, 1);
  host_->updateFrame(first, 2);
  EXPECT_EQ(flowSize(), 42u * 32u);  // 64 x 32 / 48 = 42
  // Java's destroy leaves the peer and its provider in place.
  auto java = hostField("opticalFlow", kOpticalFlowImpl);
  env_->CallVoidMethod(java.get(), jni::getObjectClass(java)->getMethod("destroy", "()V"));
  ASSERT_FALSE(env_->ExceptionCheck());
  EXPECT_NE(host_->getOpticalFlowDataProviderAndroid(), nullptr);
  host_->stopEffect();
  EXPECT_EQ(host_->getOpticalFlowDataProviderAndroid(), nullptr);
  EXPECT_EQ(host_->getOpticalFlowDataProvider(), nullptr);
}

TEST_F(OpticalFlowBridgeTest, FramesShorterThanTheirStrideAreDroppedUnread) {
  testsupport::SoftErrorRecorder softErrors;
  auto* peer = static_cast<dataprovider::android::OpticalFlowProviderAndroid*>(
      host_->getOpticalFlowDataProviderAndroid().get());
  peer->setupImageSource(64, 48, 72, 0, false);
  // (48 - 1) x 72 + 64 bytes are read; one less is refused.
  jbyteArray tooShort = bytes(std::vector<uint8_t>(47 * 72 + 63, 80));
  peer->updateFrame(tooShort);
  // The buffer below holds 3456 bytes, which is plenty, so the stride alone is the reason for the
  // refusal.
  peer->setupImageSource(64, 48, 32, 0, false);  // stride below the width
  jbyteArray enough = bytes(std::vector<uint8_t>(72 * 48, 80));
  peer->updateFrame(enough);
  // The casts pick the overload: a null is refused both as a byte array and as a plain object.
  peer->updateFrame(static_cast<jbyteArray>(nullptr));
  peer->updateFrame(static_cast<jobject>(nullptr));
  EXPECT_EQ(softErrors.count(), 4u);
  EXPECT_EQ(flowSize(), 0u);
  peer->setupImageSource(64, 48, 72, 0, false);
  // That is 3448 bytes, fewer than the 3456 of 48 full rows: the last row needs no padding.
  jbyteArray exact = bytes(std::vector<uint8_t>(47 * 72 + 64, 80));
  peer->updateFrame(exact);
  peer->updateFrame(exact);
  EXPECT_EQ(flowSize(), 42u * 32u);
}

TEST_F(OpticalFlowBridgeTest, TallNarrowFramesAreRefusedWithASoftErrorNotAThrow) {
  struct Case {
    int32_t width, height, rotation;
  };
  // Each scales to a flow input under one pixel wide once upright.
  const Case cases[] = {{16, 1000, 0}, {24, 800, 0}, {1000, 16, 90}, {24, 800, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.rotation));
    testsupport::SoftErrorRecorder softErrors;
    // Stride equals width and the frame is full length, so only its shape can cause the soft
    // error.
    host_->setupImageSourceFacet(
        {c.width, c.height, c.width, 1, c.width / 2, 1, c.width / 2, 1, c.rotation, false});
    jbyteArray frame = bytes(std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, 80));
    EXPECT_NO_THROW(host_->updateFrame(frame, 1));
    EXPECT_EQ(softErrors.count(), 1u);
    EXPECT_EQ(flowSize(), 0u);
    env_->DeleteLocalRef(frame);
  }
}

}  // namespace
}  // namespace plimo::services::android::testing
