// The "Random" script module: "random" draws a double in [0, 1] from a 32-bit Mersenne Twister
// seeded with the wall-clock millisecond at which the module was made, so two modules made in
// the same millisecond draw the same numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"

namespace plimo::fx::scripting::api::random_module {

// Nanoseconds since the epoch.
using WallClock = std::function<int64_t()>;
FXENGINE_EXPORT int64_t systemWallClock();

class FXENGINE_EXPORT RandomModule : public IModule {
 public:
  RandomModule(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
               versioning::Version version, uint32_t seed);

  std::string getName() override { return "Random"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

  // Two draws make the 53-bit fraction; the rounded sum may reach 1.0 itself.
  double random();

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  std::mt19937 generator_;
};

class FXENGINE_EXPORT RandomModuleFactory : public IModuleFactory {
 public:
  RandomModuleFactory(std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                      versioning::Version version, WallClock wallClock);
  // Seeds each module with the low 32 bits of the wall clock's milliseconds.
  unique_ref<IModule> create() override;

 private:
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  WallClock wallClock_;
};

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createRandomModuleFactory(
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    WallClock wallClock = systemWallClock);

}  // namespace plimo::fx::scripting::api::random_module
