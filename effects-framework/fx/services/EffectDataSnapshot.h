// The frame's data from the platform, taken once per frame from the effect service provider's
// snapshot source: tracking results as futures, the device state, the touches and the camera
// information. An absent member means the frame carries no such data; readers then keep what
// they had.
#pragma once

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "effects-framework/fx/services/CaptureInfo.h"
#include "effects-framework/fx/services/Touch.h"
#include "effects-framework/fx/tracking/TrackingData.h"

namespace plimo::scene {
class ViewParams;
}

namespace plimo::services {

struct EffectDataSnapshot {
  // The face source: the render session waits on it when the effect tracks faces.
  std::shared_ptr<const FaceTrackingData> faceTracking;
  std::optional<std::vector<std::shared_ptr<Touch>>> touches;
  // The primary viewport's view parameters, filled by the effect before its scripts run.
  const scene::ViewParams* viewParams = nullptr;
  std::shared_ptr<const BodyTrackingData> bodyTracking;
  std::optional<std::shared_future<std::vector<tracking::HandRecord>>> hands;
  std::optional<std::shared_future<std::vector<tracking::OpticalFlowRecord>>> opticalFlow;
  // Column by column.
  std::optional<std::array<float, 16>> deviceRotation;
  std::shared_ptr<const WorldTrackingData> worldTracking;
  std::optional<SafeAreaInsets> safeArea;
  // Present: the camera-information flag is set.
  std::optional<CaptureInfo> captureInfo;
  std::shared_ptr<const SegmentationData> segmentation;
};

}  // namespace plimo::services
