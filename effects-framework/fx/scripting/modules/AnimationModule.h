// The "Animation" script module: drivers (time drivers that run once, loop or go back and forth
// over a duration, and value drivers over a Scalar signal), the sampler factory with its curves,
// sequences, polylines and polybeziers, and `animate`, which turns a driver and a sampler into a
// signal evaluated at every reactive tick. Samplers, drivers and signals live in the script
// objects the module hands out; the module keeps only its environment.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/reactive/TimeProvider.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/animation/SamplerValues.h"

namespace plimo::fx::scripting::api::animation_module {

// Requires: used on the rendering thread; the executor owns the module and outlives every script
// call into it.
class FXENGINE_EXPORT AnimationModule : public IModule {
 public:
  // Throws InvariantException "Precondition violation: null reactiveContext_" (or
  // "...timeProvider_") for an empty pointer.
  AnimationModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                  std::optional<manifest::ScriptApiFeatureFlags> features,
                  std::shared_ptr<platform::TimeProvider> timeProvider);
  ~AnimationModule() override;

  std::string getName() override { return "Animation"; }
  // The second feature byte adds the trigger methods of TimeDriver.
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  // A Sampler or SamplerMapWrapper object owning the sampler. Before initialize a soft error,
  // and null.
  reflection::Value exportSampler_(SamplerVariant sampler) const;

 private:
  class Registration;

  std::unique_ptr<Registration> registration_;

  // Throws std::logic_error before initialize, after the soft error.
  reflection::TypeSystemPtr typeSystem() const;

  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
  std::optional<manifest::ScriptApiFeatureFlags> features_;
  const reflection::TypeSystem* typeSystem_ = nullptr;
  IScriptObjectCreator* creator_ = nullptr;
};

class FXENGINE_EXPORT AnimationModuleFactory : public IModuleFactory {
 public:
  // A null version is a soft error (here and at every create).
  AnimationModuleFactory(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                         versioning::Version version,
                         std::optional<manifest::ScriptApiFeatureFlags> features,
                         std::shared_ptr<platform::TimeProvider> timeProvider);
  unique_ref<IModule> create() override;

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::optional<manifest::ScriptApiFeatureFlags> features_;
  std::shared_ptr<platform::TimeProvider> timeProvider_;
};

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createAnimationModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    const std::optional<manifest::ScriptApiFeatureFlags>& features,
    std::shared_ptr<platform::TimeProvider> timeProvider);

}  // namespace plimo::fx::scripting::api::animation_module
