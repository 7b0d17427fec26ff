/*
 * Turns pairs of grey frames into flow vectors: pushFrame() fills the pair, update() copies it out
 * and solves it, and computeFlow() publishes the result that getFlow() copies. The frame lock is
 * held only while frames are stored or copied, so pushing goes on while the solver runs.
 */
#include "effects-framework/AREngineServices/OpticalFlowCalculator.h"

#include <utility>

namespace velkor::particleemitter {

OpticalFlowCalculator::OpticalFlowCalculator() = default;
OpticalFlowCalculator::~OpticalFlowCalculator() = default;

std::vector<FlowVector> OpticalFlowCalculator::getFlow() {
  std::lock_guard<std::mutex> lock(resultMutex_);
  return flow_;
}
int OpticalFlowCalculator::getOutputWidth() { return outputWidth_; }
int OpticalFlowCalculator::getOutputHeight() { return outputHeight_; }
int OpticalFlowCalculator::getInputHeight() { return static_cast<int>(inputHeight_.load()); }
int OpticalFlowCalculator::getInputWidth() { return static_cast<int>(inputWidth_.load()); }
void OpticalFlowCalculator::setAlpha(float alpha) { alpha_ = alpha; }
void OpticalFlowCalculator::setOutputSize(int width, int height) {
  outputWidth_ = width;
  outputHeight_ = height;
}
void OpticalFlowCalculator::setInputSize(int width, int height) {
  inputWidth_ = static_cast<float>(width);
  inputHeight_ = static_cast<float>(height);
}

TVL1OpticalFlowCalculator::TVL1OpticalFlowCalculator()
    : solver_(cv::optflow::DualTVL1OpticalFlow::create()) {
  solver_->setWarpingsNumber(2);
  solver_->setScalesNumber(2);
  solver_->setEpsilon(0.03);
  solver_->setMedianFiltering(1);
}

TVL1OpticalFlowCalculator::~TVL1OpticalFlowCalculator() = default;

bool TVL1OpticalFlowCalculator::pushFrame(const cv::Mat& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  const bool hadPair = !latest_.empty() && !previous_.empty();
  // Moves the waiting frame over only when previous_ is free. Pushing A, B and C without an
  // update() gives the pair A, B and then A, C; only the push of C returns true.
  if (previous_.empty()) std::swap(latest_, previous_);
  frame.copyTo(latest_);
  if (latest_.rows != previous_.rows || latest_.cols != previous_.cols) previous_.release();
  return hadPair;
}

bool TVL1OpticalFlowCalculator::update() {
  // A busy solver makes the call return at once, and the stored pair stays for a later update().
  std::unique_lock<std::mutex> compute(computeMutex_, std::try_to_lock);
  if (!compute.owns_lock()) return false;
  cv::Mat latest, previous;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (latest_.empty() || previous_.empty()) return false;
    // Deep copies are needed because pushFrame() writes into the buffer of latest_, which a plain
    // cv::Mat assignment would share.
    latest = latest_.clone();
    previous = previous_.clone();
    previous_.release();
    // After the pair A, B is taken, B becomes previous_, so the single next frame C completes the
    // pair B, C.
    std::swap(latest_, previous_);
  }
  computeFlow(latest, previous, alpha_);
  return true;
}

void TVL1OpticalFlowCalculator::computeFlow(const cv::Mat& latest, const cv::Mat& previous,
                                            float alpha) {
  if (latest.empty() || previous.empty()) return;
  cv::Mat flow;
  solver_->calc(previous, latest, flow);
  // With an output of 720 x 1280 and an input of 18 x 32 both factors are 40: column 3 lands at x
  // = 120, and a shift of 0.5 becomes 20 when alpha is 0.
  const float sx = static_cast<float>(outputWidth_) / inputWidth_;
  const float sy = static_cast<float>(outputHeight_) / inputHeight_;
  const int columns = latest.cols;
  std::vector<FlowVector> vectors(static_cast<size_t>(latest.rows) * latest.cols);
  const float keep = 1 - alpha;
  for (size_t i = 0; i < vectors.size(); ++i) {
    const int row = static_cast<int>(i / columns);
    const int column = static_cast<int>(i % columns);
    const cv::Point2f d = flow.at<cv::Point2f>(row, column);
    vectors[i] = {column * sx, row * sy, sx * d.x * keep, sy * d.y * keep};
  }
  {
    std::lock_guard<std::mutex> lock(resultMutex_);
    std::swap(vectors, flow_);
  }
}

}  // namespace velkor::particleemitter
