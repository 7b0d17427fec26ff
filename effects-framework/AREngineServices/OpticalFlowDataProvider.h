// How the camera image moves from frame to frame: each luma plane is turned upright and
// mirrored, shrunk to a grey image 32 rows high and fed to the TV-L1 calculator, on the thread
// that delivers the frame. The engine reads the latest vectors.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/AREngineServices/BackgroundProcessor.h"
#include "effects-framework/AREngineServices/OpticalFlowCalculator.h"
#include "effects-framework/AREngineServices/PlaneTransformer.h"
#include "effects-framework/fx/services/IOpticalFlowDataProvider.h"
#include "effects-framework/platform/ILogger.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::dataprovider {

class FXBRIDGE_EXPORT OpticalFlowDataProvider : public IOpticalFlowDataProvider {
 public:
  OpticalFlowDataProvider(platform::ILogger& logger, int32_t flowHeight);
  ~OpticalFlowDataProvider();

  std::optional<std::future<std::vector<velkor::particleemitter::FlowVector>>> getOpticalFlow()
      override;
  // Reads the luma plane with the description's row stride: the caller makes sure it holds
  // (height - 1) x rowStride + width bytes. Errors of the rotation and of OpenCV propagate.
  void processFrame(const fx::FrameDescription& description, const uint8_t* luma);
  // Whether a frame of that geometry scales to a flow input at least one pixel wide: a tall,
  // narrow upright frame (width x flow height / height below 1) does not.
  bool fitsFlowInput(const fx::FrameDescription& description) const;

  velkor::particleemitter::TVL1OpticalFlowCalculator& calculator() { return *calculator_; }

 private:
  std::unique_ptr<velkor::particleemitter::TVL1OpticalFlowCalculator> calculator_;
  const int32_t flowHeight_;
  std::unique_ptr<image::PlaneTransformer> transformer_;
};

}  // namespace plimo::dataprovider
