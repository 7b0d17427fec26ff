// Dense optical flow between the two most recent small grey frames, with OpenCV's dual TV-L1
// solver, published as one vector per pixel of the small frame in the output's coordinates.
// Frames pushed while a computation runs replace the waiting latest frame; each pair is
// computed once.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/optflow.hpp>

#include "effects-framework/fx/services/IOpticalFlowDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace velkor::particleemitter {

class FXBRIDGE_EXPORT OpticalFlowCalculator {
 public:
  virtual std::vector<FlowVector> getFlow();
  // Computes the flow between the stored frames when there is a pair and no computation runs.
  virtual bool update() = 0;
  virtual int getOutputWidth();
  virtual int getOutputHeight();
  virtual int getInputHeight();
  virtual int getInputWidth();
  // Displacements are multiplied by 1 - alpha.
  virtual void setAlpha(float alpha);
  virtual void setOutputSize(int width, int height);
  virtual void setInputSize(int width, int height);

 protected:
  OpticalFlowCalculator();
  virtual ~OpticalFlowCalculator();

  std::mutex frameMutex_;
  std::mutex computeMutex_;
  std::mutex resultMutex_;
  std::atomic<float> alpha_{0};
  std::atomic<int> outputWidth_{0};
  std::atomic<int> outputHeight_{0};
  std::vector<FlowVector> flow_;
  std::atomic<float> inputWidth_{0};
  std::atomic<float> inputHeight_{0};
};

class FXBRIDGE_EXPORT TVL1OpticalFlowCalculator : public OpticalFlowCalculator {
 public:
  TVL1OpticalFlowCalculator();
  ~TVL1OpticalFlowCalculator();

  bool update() override;
  // Stores a copy as the latest frame; true when a pair was already stored. A frame of another
  // size starts the pair again.
  bool pushFrame(const cv::Mat& frame);
  void computeFlow(const cv::Mat& latest, const cv::Mat& previous, float alpha);

 private:
  cv::Ptr<cv::optflow::DualTVL1OpticalFlow> solver_;
  cv::Mat latest_;
  cv::Mat previous_;
};

}  // namespace velkor::particleemitter
