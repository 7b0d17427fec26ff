/*
 * Holds the out-of-line virtual destructors of many service interfaces, so implementations link
 * against one definition of each. It also holds the little shared behaviour there is: the locked
 * capture record, the default job failure and the segmentation result's promise. A job that fails
 * reaches its readers through fail, which stores the error where they wait.
 */
#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/fx/services/IExternalAsset.h"
#include "effects-framework/fx/services/IMotionDataProvider.h"
#include "effects-framework/fx/services/ISegmentationDataProvider.h"
#include "effects-framework/fx/services/ISpeedDataProvider.h"

namespace plimo::services {

ISnapshotSource::~ISnapshotSource() = default;
IDynamicTextSource::~IDynamicTextSource() = default;
IDateService::~IDateService() = default;
ILocationService::~ILocationService() = default;
IMusicService::~IMusicService() = default;
IWeatherService::~IWeatherService() = default;
IExternalAsset::~IExternalAsset() = default;
IAssetService::~IAssetService() = default;
IDeepLinkTextureService::~IDeepLinkTextureService() = default;
IInstructionService::~IInstructionService() = default;
IUIControlService::~IUIControlService() = default;
ICaptureEventService::~ICaptureEventService() = default;
ICaptureEventListener::~ICaptureEventListener() = default;

// The copy is made before the lock is released, so a reader gets one whole record even while
// setCaptureInfo runs on another thread.
CaptureInfo CaptureInfoSource::getCaptureInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

void CaptureInfoSource::setCaptureInfo(const CaptureInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_ = info;
}
ILiveStreamingService::~ILiveStreamingService() = default;
IRealTimeDataChannelService::~IRealTimeDataChannelService() = default;
IIdentityService::~IIdentityService() = default;
IHTTPClientService::~IHTTPClientService() = default;
IStyleTransferService::~IStyleTransferService() = default;
ICameraShareService::~ICameraShareService() = default;
ILocaleService::~ILocaleService() = default;
IWorldTrackingService::~IWorldTrackingService() = default;
IInterEffectLinkingService::~IInterEffectLinkingService() = default;

}  // namespace plimo::services

namespace plimo::fx {
IBackgroundJob::~IBackgroundJob() = default;
// By default the error is dropped; a job that others wait on overrides this, as SegmentationResult
// does.
void IBackgroundJob::fail(std::exception_ptr) {}
}  // namespace plimo::fx

namespace plimo::dataprovider {
// Relies on maskPromise being declared before mask, since members are built in that order. A
// promise gives out its future only once, so readers copy the shared one.
SegmentationResult::SegmentationResult() : mask(maskPromise.get_future().share()) {}
SegmentationResult::~SegmentationResult() = default;
void SegmentationResult::fail(std::exception_ptr error) {
  try {
    // Throws when the promise already holds a mask or an earlier error; the first outcome then
    // stays and this one is dropped.
    maskPromise.set_exception(std::move(error));
  } catch (const std::future_error&) {
    // Already fulfilled.
  }
}
ISpeedDataProvider::~ISpeedDataProvider() = default;
}  // namespace plimo::dataprovider

namespace plimo::motion {
IMotionListener::~IMotionListener() = default;
IMotionDataProvider::~IMotionDataProvider() = default;
}  // namespace plimo::motion
