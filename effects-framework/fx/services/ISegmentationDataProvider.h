// Person masks for the engine: the latest frame's result, whose mask may still be in work.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/BackgroundJob.h"

namespace plimo::dataprovider {

// One processed frame. `mask` holds width x height bytes, row by row, 0 (background) to 254
// (person), in the frame's upright orientation, mirrored left-right. The future is shared:
// one result may be read on several frames. A result whose work failed carries the failure.
class FXENGINE_EXPORT SegmentationResult : public fx::IBackgroundJob {
 public:
  SegmentationResult();
  ~SegmentationResult() override;
  void fail(std::exception_ptr error) override;

  std::promise<std::vector<uint8_t>> maskPromise;
  std::shared_future<std::vector<uint8_t>> mask;
  int32_t width = 0;
  int32_t height = 0;
};

class FXENGINE_EXPORT ISegmentationDataProvider {
 public:
  // The latest result after a bounded wait for a recent one; empty before the first frame.
  virtual std::shared_ptr<SegmentationResult> getSegmentation() = 0;

 protected:
  virtual ~ISegmentationDataProvider() = default;
};

}  // namespace plimo::dataprovider
