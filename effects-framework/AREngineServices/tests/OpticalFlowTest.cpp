/*
 * Feeds the flow calculator pairs cut from one noise texture, the second moved right by a known
 * number of pixels, and expects the median horizontal vector to match. The order is pushFrame
 * twice, update, then getFlow; update tells whether a pair was computed, and that pair's second
 * frame becomes the first of the next. The provider tests check how whole camera frames are
 * turned, shrunk to 32 rows and scaled back to upright coordinates.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "effects-framework/AREngineServices/OpticalFlowDataProvider.h"

namespace velkor::particleemitter {
namespace {

// A smooth random texture of w x h, moved right by `shift` pixels.
cv::Mat texture(int w, int h, int shift) {
  // Built once from a fixed seed, so every call cuts from the same picture; the blur gives smooth
  // slopes to follow, and normalising restores the contrast it took.
  static const cv::Mat base = [] {
    cv::Mat noise(64, 96, CV_8UC1);
    std::mt19937 random(7);
    for (int y = 0; y < noise.rows; ++y) {
      for (int x = 0; x < noise.cols; ++x) noise.at<uint8_t>(y, x) = static_cast<uint8_t>(random());
    }
    cv::GaussianBlur(noise, noise, cv::Size(7, 7), 2.0);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    return noise;
  }();
  cv::Mat out(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y) {
    // The 16 spare columns leave room for the shift: with shift 3, x = 0 reads column 13, three to
    // the left of the unshifted 16. The cut must stay inside the 96 x 64 base, so h is at most 56.
    for (int x = 0; x < w; ++x) out.at<uint8_t>(y, x) = base.at<uint8_t>(y + 8, x + 16 - shift);
  }
  return out;
}

// The median ignores stray vectors, as at the edge where a shift brings in new pixels. flow must
// not be empty.
float medianDx(const std::vector<FlowVector>& flow) {
  std::vector<float> dx;
  for (const FlowVector& v : flow) dx.push_back(v.dx);
  std::nth_element(dx.begin(), dx.begin() + dx.size() / 2, dx.end());
  return dx[dx.size() / 2];
}

class OpticalFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    calculator_.setAlpha(0);
    calculator_.setInputSize(48, 32);
    calculator_.setOutputSize(48, 32);
  }
  TVL1OpticalFlowCalculator calculator_;
};

TEST_F(OpticalFlowTest, NothingBeforeAPair) {
  EXPECT_FALSE(calculator_.update());
  EXPECT_TRUE(calculator_.getFlow().empty());
  EXPECT_FALSE(calculator_.pushFrame(texture(48, 32, 0)));
  EXPECT_FALSE(calculator_.update());
  EXPECT_TRUE(calculator_.getFlow().empty());
}

TEST_F(OpticalFlowTest, ShiftedTextureGivesItsShift) {
  for (int k : {1, 2, 3}) {
    TVL1OpticalFlowCalculator calculator;
    calculator.setAlpha(0);
    calculator.setInputSize(48, 32);
    calculator.setOutputSize(96, 64);  // vectors come back scaled by 2
    calculator.pushFrame(texture(48, 32, 0));
    calculator.pushFrame(texture(48, 32, k));
    ASSERT_TRUE(calculator.update());
    const std::vector<FlowVector> flow = calculator.getFlow();
    ASSERT_EQ(flow.size(), 48u * 32u);
    EXPECT_NEAR(medianDx(flow), 2.0f * k, 0.5f) << k;
    // With 48 vectors per row, index 49 is column 1 of row 1, and the scale 96 / 48 = 2 puts it at
    // (2, 2).
    EXPECT_EQ(flow[49].x, 2);
    EXPECT_EQ(flow[49].y, 2);
  }
}

TEST_F(OpticalFlowTest, PairsAreComputedOnceAndAWaitingFrameIsReplaced) {
  calculator_.pushFrame(texture(48, 32, 0));  // A
  calculator_.pushFrame(texture(48, 32, 1));  // B
  ASSERT_TRUE(calculator_.update());          // A -> B
  EXPECT_NEAR(medianDx(calculator_.getFlow()), 1, 0.4);
  EXPECT_FALSE(calculator_.update());         // only B is left
  calculator_.pushFrame(texture(48, 32, 3));  // C
  ASSERT_TRUE(calculator_.update());          // B -> C
  // B was shifted by 1 and C by 3, so this pair moves by 2; measured from A it would be 3.
  EXPECT_NEAR(medianDx(calculator_.getFlow()), 2, 0.4);

  TVL1OpticalFlowCalculator replaced;
  replaced.setAlpha(0);
  replaced.setInputSize(48, 32);
  replaced.setOutputSize(48, 32);
  replaced.pushFrame(texture(48, 32, 0));               // A
  replaced.pushFrame(texture(48, 32, 1));               // B, waiting
  EXPECT_TRUE(replaced.pushFrame(texture(48, 32, 3)));  // C replaces B
  ASSERT_TRUE(replaced.update());                       // A -> C
  EXPECT_NEAR(medianDx(replaced.getFlow()), 3, 0.5);
}

TEST_F(OpticalFlowTest, FrameOfAnotherSizeStartsAgain) {
  calculator_.pushFrame(texture(48, 32, 0));
  calculator_.pushFrame(texture(40, 32, 1));
  // The 40-wide frame displaces the 48-wide one and waits for a partner of its own size.
  EXPECT_FALSE(calculator_.update());
  calculator_.pushFrame(texture(40, 32, 2));
  EXPECT_TRUE(calculator_.update());
}

TEST_F(OpticalFlowTest, AlphaDampsTheDisplacements) {
  // Alpha 1 removes the displacement entirely although the texture moved by 2; the fixture's 0
  // keeps it in full.
  calculator_.setAlpha(1);
  calculator_.pushFrame(texture(48, 32, 0));
  calculator_.pushFrame(texture(48, 32, 2));
  ASSERT_TRUE(calculator_.update());
  for (const FlowVector& v : calculator_.getFlow()) {
    ASSERT_EQ(v.dx, 0);
    ASSERT_EQ(v.dy, 0);
  }
}

TEST_F(OpticalFlowTest, ScalesToTheOutputSpace) {
  TVL1OpticalFlowCalculator calculator;
  calculator.setInputSize(56, 32);
  calculator.setOutputSize(720, 1280);
  calculator.pushFrame(texture(56, 32, 0));
  calculator.pushFrame(texture(56, 32, 0));
  ASSERT_TRUE(calculator.update());
  const std::vector<FlowVector> flow = calculator.getFlow();
  // Index 57 is column 1 of row 1 at 56 per row; y has its own scale, 1280 / 32 = 40.
  EXPECT_FLOAT_EQ(flow[57].x, 1 * (720.0f / 56.0f));
  EXPECT_FLOAT_EQ(flow[57].y, 40);
}

class NullLogger : public plimo::platform::ILogger {
 public:
  void log(plimo::platform::LogLevel, const char*, ...) override {}
};

TEST(OpticalFlowProviderTest, FramesBecomeUprightFlowImages32High) {
  NullLogger logger;
  const struct {
    int width, height, rotation;
    int flowWidth, flowHeight;
    float scale;
  } cases[] = {{1280, 720, 90, 18, 32, 40}, {640, 480, 0, 42, 32, 15}};
  // Turned by 90 degrees, 1280 x 720 becomes 720 x 1280; 1280 / 32 = 40 is the scale and 720 / 40
  // = 18 the width. For 640 x 480 the scale is 15, and 640 / 15 = 42.67 is cut to 42, so x scales
  // by 640 / 42.
  for (const auto& c : cases) {
    plimo::dataprovider::OpticalFlowDataProvider provider(logger, 32);
    auto empty = provider.getOpticalFlow();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->get().empty());
    std::vector<uint8_t> luma(static_cast<size_t>(c.width) * c.height, 100);
    plimo::fx::FrameDescription d{c.width, c.height, c.width, c.rotation, 0, false};
    provider.processFrame(d, luma.data());
    provider.processFrame(d, luma.data());
    EXPECT_EQ(provider.calculator().getInputWidth(), c.flowWidth);
    EXPECT_EQ(provider.calculator().getInputHeight(), c.flowHeight);
    const std::vector<FlowVector> flow = provider.getOpticalFlow()->get();
    ASSERT_EQ(flow.size(), static_cast<size_t>(c.flowWidth * c.flowHeight));
    EXPECT_NEAR(flow[c.flowWidth + 1].y, c.scale, 0.1);
    EXPECT_NEAR(flow[1].x, static_cast<float>(c.rotation == 90 ? c.height : c.width) / c.flowWidth,
                1e-4);
  }
}

TEST(OpticalFlowProviderTest, RowStrideIsHonoured) {
  NullLogger logger;
  const int w = 96, h = 64, stride = 112;
  plimo::dataprovider::OpticalFlowDataProvider tight(logger, 32), padded(logger, 32);
  for (int shift : {0, 2}) {
    cv::Mat tex(h, w, CV_8UC1);
    cv::resize(texture(48, 32, shift), tex, tex.size());
    // Each row ends in 16 padding bytes of 255, which would change the flow if read as pixels;
    // skipped, both providers see equal input and must agree exactly.
    std::vector<uint8_t> paddedBytes(static_cast<size_t>(stride) * h, 255);
    for (int y = 0; y < h; ++y) std::copy(tex.ptr(y), tex.ptr(y) + w, &paddedBytes[y * stride]);
    tight.processFrame({w, h, w, 0, 0, true}, tex.ptr());
    padded.processFrame({w, h, stride, 0, 0, true}, paddedBytes.data());
  }
  const auto a = tight.getOpticalFlow()->get();
  const auto b = padded.getOpticalFlow()->get();
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].dx, b[i].dx) << i;
    ASSERT_EQ(a[i].dy, b[i].dy) << i;
  }
}

}  // namespace
}  // namespace velkor::particleemitter
