// The "FaceGestures" script module: for one face of the FaceTracking module, whether the head is
// turned or leaned and whether the mouth is open (BoolSignals), and when it nods or shakes
// (EventSources). Each call builds one component over the face's transform or mouth-openness
// signal whose action runs a fresh detector at every tick; the module itself has no per-frame
// work.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"

namespace plimo::fx::scripting::api::face_gestures_module {

// The mouth-open latch: on at or above the threshold, off at or below threshold - backlash.
class FXENGINE_EXPORT MouthOpenDetector {
 public:
  // Throws std::runtime_error "Invalid value '<backlash>' for 'backlash' property: cannot be
  // negative".
  MouthOpenDetector(double threshold, double backlash);
  bool update(double openness);

 private:
  double threshold_;
  double backlash_;
  bool open_ = false;
};

// Requires: used on the rendering thread, with the FaceTracking module of the same executor.
class FXENGINE_EXPORT FaceGesturesModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_", then
  // "...timeProvider_".
  FaceGesturesModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                     versioning::Version version,
                     std::shared_ptr<platform::TimeProvider> timeProvider);

  std::string getName() override { return "FaceGestures"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  class Methods;

  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
};

using FaceGesturesModuleFactory =
    modules::ModuleFactory<FaceGesturesModule, std::shared_ptr<reactive::ReactiveContext>,
                           versioning::Version, std::shared_ptr<platform::TimeProvider>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createFaceGesturesModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<platform::TimeProvider> timeProvider);

}  // namespace plimo::fx::scripting::api::face_gestures_module
