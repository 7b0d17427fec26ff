/*
 * Runs each camera frame through one synchronous chain: turn the luma upright, shrink it, push it
 * and compute the flow. getOpticalFlow() wraps the vectors published last, so its future is
 * already fulfilled when returned.
 */
#include "effects-framework/AREngineServices/OpticalFlowDataProvider.h"

#include <opencv2/imgproc.hpp>

namespace plimo::dataprovider {

OpticalFlowDataProvider::OpticalFlowDataProvider(platform::ILogger&, int32_t flowHeight)
    : calculator_(std::make_unique<velkor::particleemitter::TVL1OpticalFlowCalculator>()),
      flowHeight_(flowHeight),
      transformer_(std::make_unique<image::PlaneTransformer>()) {
  calculator_->setAlpha(0);
}

OpticalFlowDataProvider::~OpticalFlowDataProvider() {
  transformer_.reset();
  calculator_.reset();
}

std::optional<std::future<std::vector<velkor::particleemitter::FlowVector>>>
OpticalFlowDataProvider::getOpticalFlow() {
  std::promise<std::vector<velkor::particleemitter::FlowVector>> promise;
  promise.set_value(calculator_->getFlow());
  return promise.get_future();
}

bool OpticalFlowDataProvider::fitsFlowInput(const fx::FrameDescription& description) const {
  const auto [width, height] = image::PlaneTransformer::rotatedSize(
      description.width, description.height, description.mirrored, description.rotation);
  // A 1280 x 720 frame at 90 degrees is 720 x 1280 upright and, with a flow height of 32, gives a
  // width of 18; an upright 30 x 1280 gives 0 and fails. The product is taken in 64 bits so that
  // it cannot overflow.
  return width > 0 && height > 0 && static_cast<int64_t>(width) * flowHeight_ / height >= 1;
}

void OpticalFlowDataProvider::processFrame(const fx::FrameDescription& description,
                                           const uint8_t* luma) {
  const image::PlaneTransformer::Result upright = transformer_->rotateMirrorPlane(
      {luma, description.rowStride}, description.width, description.height, description.mirrored,
      description.rotation);
  // Wraps the transformer's buffer without copying, so the view holds only until the next
  // rotateMirrorPlane(); the resize below is done with it by then.
  const cv::Mat view(upright.height, upright.width, CV_8UC1, const_cast<uint8_t*>(upright.data));
  calculator_->setOutputSize(upright.width, upright.height);
  calculator_->setInputSize(upright.width * flowHeight_ / upright.height, flowHeight_);
  cv::Mat small(calculator_->getInputHeight(), calculator_->getInputWidth(), CV_8UC1);
  cv::resize(view, small, small.size(), 0, 0, cv::INTER_LINEAR);
  calculator_->pushFrame(small);
  calculator_->update();
}

}  // namespace plimo::dataprovider
