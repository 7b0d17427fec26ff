#include "effects-framework/fx/services/EffectServiceProvider.h"
#include "effects-framework/fx/services/IExternalAsset.h"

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
