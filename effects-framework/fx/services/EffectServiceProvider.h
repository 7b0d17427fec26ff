// The platform services handed to an effect with RenderSession::loadEffect: one shared pointer
// per service, in a fixed order that every deliverable shares. An empty member is a missing
// service; every reader tests for it.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/services/IAssetService.h"
#include "effects-framework/fx/services/ICameraShareService.h"
#include "effects-framework/fx/services/ICaptureEventService.h"
#include "effects-framework/fx/services/IDateService.h"
#include "effects-framework/fx/services/IDeepLinkTextureService.h"
#include "effects-framework/fx/services/IDynamicTextSource.h"
#include "effects-framework/fx/services/IHTTPClientService.h"
#include "effects-framework/fx/services/IIdentityService.h"
#include "effects-framework/fx/services/IInstructionService.h"
#include "effects-framework/fx/services/IInterEffectLinkingService.h"
#include "effects-framework/fx/services/ILiveStreamingService.h"
#include "effects-framework/fx/services/ILocaleService.h"
#include "effects-framework/fx/services/ILocationService.h"
#include "effects-framework/fx/services/IMusicService.h"
#include "effects-framework/fx/services/IRealTimeDataChannelService.h"
#include "effects-framework/fx/services/ISnapshotSource.h"
#include "effects-framework/fx/services/IStyleTransferService.h"
#include "effects-framework/fx/services/IUIControlService.h"
#include "effects-framework/fx/services/IWeatherService.h"
#include "effects-framework/fx/services/IWorldTrackingService.h"
#include "effects-framework/scene/AudioService.h"

namespace plimo::services {

// Accessors hand out a new shared owner and do not test for empty. The snapshot source must be
// set for every effect that is loaded.
struct FXENGINE_EXPORT EffectServiceProvider {
  // Pointers start out empty, so a default-constructed provider is usable as an object, but this
  // member has to be filled before an effect is loaded with it.
  std::shared_ptr<ISnapshotSource> snapshotSource;
  // The date service is itself an IDynamicTextSource, so one object serves both the typed getters
  // and lookups by text key. Call it on the engine's thread.
  std::shared_ptr<IDateService> dateTextSource;
  // Having the service does not mean having the texture: the asset it returns is still pending.
  std::shared_ptr<IAssetService> externalTextureService;
  // Two tests are needed here: this pointer for a missing service, then the returned stream, which
  // is empty when nothing is registered under the name.
  std::shared_ptr<IDeepLinkTextureService> deepLinkTextureService;
  std::shared_ptr<ILocationService> locationTextSource;
  std::shared_ptr<IMusicService> musicService;
  std::shared_ptr<IWeatherService> weatherService;
  // Serves both for reading the current capture record and for registering listeners. Listeners
  // are held weakly, so whoever registers one must keep a shared owner or its callbacks stop. They
  // run on the thread that delivered the event.
  std::shared_ptr<ICaptureEventService> cameraInfoService;
  std::shared_ptr<ILiveStreamingService> liveStreamingService;
  std::shared_ptr<IRealTimeDataChannelService> realTimeDataChannelService;
  std::shared_ptr<IInstructionService> instructionService;
  std::shared_ptr<IIdentityService> identityService;
  std::shared_ptr<IHTTPClientService> httpClientService;
  std::shared_ptr<IStyleTransferService> styleTransferService;
  std::shared_ptr<IAudioService> audioService;
  std::shared_ptr<IUIControlService> editableTextService;
  // An arguments object already taken does not follow later replacements, so a reader that wants
  // newer arguments has to ask again.
  std::shared_ptr<ICameraShareService> cameraShareService;
  std::shared_ptr<ILocaleService> localeService;
  // Filled and read by the deliverables outside the engine library.
  std::shared_ptr<void> hostData;
  // Nineteen pointers precede this one, counting hostData. Where a shared_ptr takes 16 bytes, it
  // sits at offset 304, and inserting or removing a member above shifts it. Binaries built against
  // a different order would then read the wrong service.
  std::shared_ptr<IWorldTrackingService> worldTrackingService;
  std::shared_ptr<IInterEffectLinkingService> effectLinkingService;
  std::shared_ptr<IDynamicTextSource> speedTextSource;

  // The returned copy keeps the service alive even if the field is replaced later; only the next
  // call sees the replacement. The const covers the pointer, not the service, which callers may
  // still change. Nothing here locks, so replacing a field while another thread reads it needs
  // synchronization outside.
  std::shared_ptr<ISnapshotSource> getSnapshotSource() const { return snapshotSource; }
  std::shared_ptr<IDateService> getDateTextSource() const { return dateTextSource; }
  std::shared_ptr<IAssetService> getExternalTextureService() const {
    return externalTextureService;
  }
  std::shared_ptr<IDeepLinkTextureService> getDeepLinkTextureService() const {
    return deepLinkTextureService;
  }
  std::shared_ptr<ILocationService> getLocationTextSource() const { return locationTextSource; }
  std::shared_ptr<IMusicService> getMusicService() const { return musicService; }
  std::shared_ptr<IWeatherService> getWeatherService() const { return weatherService; }
  std::shared_ptr<ICaptureEventService> getCameraInfoService() const { return cameraInfoService; }
  std::shared_ptr<ILiveStreamingService> getLiveStreamingService() const {
    return liveStreamingService;
  }
  std::shared_ptr<IRealTimeDataChannelService> getRealTimeDataChannelService() const {
    return realTimeDataChannelService;
  }
  std::shared_ptr<IInstructionService> getInstructionService() const { return instructionService; }
  std::shared_ptr<IIdentityService> getIdentityService() const { return identityService; }
  std::shared_ptr<IHTTPClientService> getHttpClientService() const { return httpClientService; }
  std::shared_ptr<IStyleTransferService> getStyleTransferService() const {
    return styleTransferService;
  }
  std::shared_ptr<IAudioService> getAudioService() const { return audioService; }
  std::shared_ptr<IUIControlService> getEditableTextService() const { return editableTextService; }
  std::shared_ptr<ICameraShareService> getCameraShareService() const { return cameraShareService; }
  std::shared_ptr<ILocaleService> getLocaleService() const { return localeService; }
  // The untyped hostData, which sits before this member in the layout, has no accessor and is
  // reached through the field itself.
  std::shared_ptr<IWorldTrackingService> getWorldTrackingService() const {
    return worldTrackingService;
  }
  std::shared_ptr<IInterEffectLinkingService> getEffectLinkingService() const {
    return effectLinkingService;
  }
  std::shared_ptr<IDynamicTextSource> getSpeedTextSource() const { return speedTextSource; }
};

}  // namespace plimo::services
