// How the camera image moves from frame to frame: one vector per pixel of a small flow image,
// in the upright frame's pixel coordinates.
#pragma once

#include <future>
#include <optional>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace velkor::particleemitter {

struct FlowVector {
  float x = 0;
  float y = 0;
  float dx = 0;
  float dy = 0;
};

}  // namespace velkor::particleemitter

namespace plimo::dataprovider {

class FXENGINE_EXPORT IOpticalFlowDataProvider {
 public:
  // Always engaged; the future is ready with the latest vectors (empty before the first pair).
  virtual std::optional<std::future<std::vector<velkor::particleemitter::FlowVector>>>
  getOpticalFlow() = 0;

 protected:
  virtual ~IOpticalFlowDataProvider() = default;
};

}  // namespace plimo::dataprovider
