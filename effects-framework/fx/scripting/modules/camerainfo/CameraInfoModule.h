// The "CameraInfo" script module: the camera in use, whether a video is being recorded, the
// preview size, the effect's safe-area insets and an event after each still capture. The
// platform's capture-event service calls the module's listener on its own threads; the listener
// keeps the latest values under a mutex, and the module's source components read them at every
// reactive tick on the rendering thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/ICaptureEventService.h"

namespace plimo::fx::scripting::api::camera_info_module {

using SignalPtr = unique_ref<reactive::details::ISignalImpl>;

// Every operation may run on any thread; the signal makers on the rendering thread only.
class FXENGINE_EXPORT CameraInfoListener : public services::ICaptureEventListener {
 public:
  // Makes the still-capture source ("EventEmitter") on the context.
  CameraInfoListener(reactive::ReactiveContext& context, services::CameraPosition position);

  void onCaptureInfo(const services::CaptureInfo& info) override;
  void onStartRecording() override;
  void onStopRecording() override;
  void onCapturePhoto() override;

  // Sources that read the listener's values at every tick; each call makes new components,
  // except the still-capture source, of which every call gives a clone. The components share the
  // values, so they may outlive the listener. The position source throws std::runtime_error
  // "unhandled value" for a position other than 0, 1 and 2.
  SignalPtr stillCaptureSignal();
  SignalPtr positionSignal(reactive::ReactiveContext& context) const;
  SignalPtr recordingSignal(reactive::ReactiveContext& context) const;
  // Top, left, bottom, right.
  reactive::details::SignalQuad insetsSignal(reactive::ReactiveContext& context) const;
  reactive::details::SignalPair previewSizeSignal(reactive::ReactiveContext& context) const;

 private:
  struct State {
    bool isRecording = false;
    uint8_t position = 0;
    // The last position that had a name, kept as each update arrives so that a name read only
    // after an unknown position is the one of the update before it.
    uint8_t namedPosition = 0;
    std::array<uint32_t, 4> insets{};
    uint32_t previewWidth = 0;
    uint32_t previewHeight = 0;
    reactive::EventQueue stillCaptures;
  };
  // One mutex for all values, the still-capture signal included.
  struct Guarded {
    std::mutex mutex;
    State state;
    std::unique_ptr<SignalPtr> stillCaptureSignal;
    // The unknown position last reported, or -1; read and written on the rendering thread by
    // every position signal, so that one report serves them all.
    int reportedPosition = -1;
    // A copy without the queued events.
    State read();
  };

  std::shared_ptr<Guarded> guarded_ = std::make_shared<Guarded>();
};

// Requires: registered, initialised, read and destroyed on the rendering thread.
class FXENGINE_EXPORT CameraInfoModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_" (or
  // "...service_").
  CameraInfoModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                   versioning::Version version,
                   std::shared_ptr<services::ICaptureEventService> service);
  // Unregisters the listener.
  ~CameraInfoModule() override;

  std::string getName() override { return "CameraInfo"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  // Registers the listener, which starts at the service's current camera position.
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  // Null before initialize.
  const std::shared_ptr<CameraInfoListener>& listener() const { return listener_; }

 private:
  void unregister();

  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::shared_ptr<services::ICaptureEventService> service_;
  std::shared_ptr<CameraInfoListener> listener_;
};

using CameraInfoModuleFactory =
    modules::ModuleFactory<CameraInfoModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version, std::shared_ptr<services::ICaptureEventService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createCameraInfoModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<services::ICaptureEventService> service);

}  // namespace plimo::fx::scripting::api::camera_info_module
