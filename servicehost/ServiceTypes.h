// Engine-facing services and Android peers that the host base hands out. Those that the
// engine declares are included; the rest are named here and defined by the bridges that make
// them, so the base's contract does not wait for them.
#pragma once

#include "effects-framework/fx/services/EffectServiceProvider.h"

namespace plimo::services {
class IVideoDataService;
class ITouchService;
}  // namespace plimo::services

namespace plimo::dataprovider {
class IFaceTrackerDataProvider;
class IMotionDataProvider;
class IOpticalFlowDataProvider;
class ISegmentationDataProvider;
class ISpeedDataProvider;
}  // namespace plimo::dataprovider

namespace plimo::services::android {
class TouchServiceAndroid;
// The host's video object as the Android side sees it (its second interface).
class IVideoServiceAndroid;
}  // namespace plimo::services::android
