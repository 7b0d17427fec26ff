// Person masks from camera frames without blocking the camera thread: the provider posts each
// I420 frame to its background processor, whose runner scales, turns and mirrors it to the
// network's input, runs the network and fulfils the frame's result with a mask at the frame's
// upright size.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "PersonSegmentation/src/PersonSegmentation.h"
#include "effects-framework/AREngineServices/BackgroundProcessor.h"
#include "effects-framework/AREngineServices/PlaneTransformer.h"
#include "effects-framework/fx/services/ISegmentationDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::dataprovider {

class FXBRIDGE_EXPORT SegmentationRunner : public fx::BackgroundProcessor::IProcessor {
 public:
  SegmentationRunner();
  ~SegmentationRunner() override;

  fx::BackgroundProcessor::JobHandle createJob(
      const fx::BackgroundProcessor::Frame& frame) override;
  // Throws InvariantException "Person segmentation model failed" without a network; the
  // background processor stores every failure in the result.
  void process(const fx::BackgroundProcessor::Frame& frame,
               const std::shared_ptr<fx::BackgroundProcessor::IJob>& job) override;
  // Waits for a run in progress; errors of the network's loading propagate.
  void loadModels(const std::string& initNetPath, const std::string& predictNetPath);

 private:
  std::mutex mutex_;
  image::PlaneTransformer transformer_;
  PersonSegmentation network_;
};

class FXBRIDGE_EXPORT SegmentationProvider : public ISegmentationDataProvider {
 public:
  SegmentationProvider(platform::ILogger& logger, int32_t maxResultAge, int32_t maxWait,
                       int32_t maxQueueAge,
                       std::shared_ptr<fx::BackgroundProcessor::IClock> clock = nullptr);
  ~SegmentationProvider();

  std::shared_ptr<SegmentationResult> getSegmentation() override;
  void postFrame(const fx::FrameDescription& description, const uint8_t* yBegin,
                 const uint8_t* yEnd, int32_t yStride, const uint8_t* uBegin, const uint8_t* uEnd,
                 int32_t uStride, const uint8_t* vBegin, const uint8_t* vEnd, int32_t vStride);
  void loadModels(const std::string& initNetPath, const std::string& predictNetPath);

 private:
  // The worker stops before the runner and its network go.
  std::shared_ptr<SegmentationRunner> runner_;
  fx::BackgroundProcessor background_;
};

}  // namespace plimo::dataprovider
