// The "DeviceMotion" script module: the device's orientation as a transform signal. The update
// copies the frame's device transform when the frame carries one; one "DeviceTransform"
// component, made on the first read, reads that copy at every tick.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/common/composer/ReactiveValues.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"

namespace plimo::fx::scripting::api::device_motion_module {

// Requires: used on the rendering thread.
class FXENGINE_EXPORT DeviceMotionModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  DeviceMotionModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                     versioning::Version version);

  std::string getName() override { return "DeviceMotion"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator& creator, const UpdateInput& input,
              const services::EffectDataSnapshot& snapshot) override;

  // A clone of the one transform signal, made on the first call.
  unique_ref<reactive::details::ISignalImpl> transformSignal();

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  // Shared with the component, which may outlive the module in a script's signal.
  std::shared_ptr<reactive::TransformMatrix> transform_ =
      std::make_shared<reactive::TransformMatrix>(1.0f);
  std::optional<unique_ref<reactive::details::ISignalImpl>> signal_;
};

using DeviceMotionModuleFactory =
    modules::ModuleFactory<DeviceMotionModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createDeviceMotionModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version);

}  // namespace plimo::fx::scripting::api::device_motion_module
