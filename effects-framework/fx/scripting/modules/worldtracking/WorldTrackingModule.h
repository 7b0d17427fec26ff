// The "WorldTracking" script module: the world tracker's transform and a flag telling when the
// tracked model should be hidden, as reactive signals, and "trackPoint", which hands the tracker
// a preview point scaled to output pixels. The update waits for the frame's world-tracking
// result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/common/composer/ReactiveValues.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/IWorldTrackingService.h"

namespace plimo::fx::scripting::api::world_tracking_module {

// Requires: used on the rendering thread.
class FXENGINE_EXPORT WorldTrackingModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_" (or
  // "...worldTracker_").
  WorldTrackingModule(versioning::Version version,
                      std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                      std::shared_ptr<services::IWorldTrackingService> worldTracker);

  std::string getName() override { return "WorldTracking"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  // Waits for the frame's result; its stored error, or a future without state, leaves through
  // an exception. A hidden result keeps the last transform.
  void update(IScriptObjectCreator& creator, const UpdateInput& input,
              const services::EffectDataSnapshot& snapshot) override;

  // Skipped until a tracked frame has given the preview size: there is nothing to scale by.
  void trackPoint(int32_t x, int32_t y);

 private:
  struct State {
    reactive::TransformMatrix transform{1.0f};
    bool shouldHide = true;
    float outputWidth = 0;
    float outputHeight = 0;
    uint32_t previewWidth = 0;
    uint32_t previewHeight = 0;
  };

  versioning::Version version_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  std::shared_ptr<services::IWorldTrackingService> worldTracker_;
  // Shared with the components, which may outlive the module in a script's signal.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

using WorldTrackingModuleFactory =
    modules::ModuleFactory<WorldTrackingModule, versioning::Version,
                           std::shared_ptr<reactive::ReactiveContext>,
                           std::shared_ptr<services::IWorldTrackingService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createWorldTrackingModuleFactory(
    versioning::Version version, std::shared_ptr<reactive::ReactiveContext> reactiveContext,
    std::shared_ptr<services::IWorldTrackingService> worldTracker);

}  // namespace plimo::fx::scripting::api::world_tracking_module
