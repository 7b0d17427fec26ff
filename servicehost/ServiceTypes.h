// Engine-facing services and Android peers that the host base hands out. Those that the
// engine declares are included; the rest are named here and defined by the bridges that make
// them, so the base's contract does not wait for them.
#pragma once

#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/fx/services/IMotionDataProvider.h"
#include "effects-framework/fx/services/IOpticalFlowDataProvider.h"
#include "effects-framework/fx/services/ISegmentationDataProvider.h"
#include "effects-framework/fx/services/ISpeedDataProvider.h"

namespace plimo::services {
class IVideoDataService;
class ITouchService;
}  // namespace plimo::services

namespace plimo::dataprovider {
// The face-tracking pipeline the application reads; it lives in the host library.
class IFaceTrackingDataProvider;
using IFaceTrackerDataProvider = IFaceTrackingDataProvider;
}  // namespace plimo::dataprovider

namespace plimo::services::android {
class TouchServiceAndroid;
// The host's video object as the Android side sees it (its second interface).
class IVideoServiceAndroid;
}  // namespace plimo::services::android
