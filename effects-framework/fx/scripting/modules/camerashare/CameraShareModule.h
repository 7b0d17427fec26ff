// The "CameraShare" script module: a plain script object whose "arguments" are the effect
// arguments the host app shared with the effect, as they were when the scripts started. Later
// changes on the platform's side are not seen; the script may overwrite the property.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/services/ICameraShareService.h"

namespace plimo::fx::scripting::api::camera_share_module {

class FXENGINE_EXPORT CameraShareModule : public IModule {
 public:
  CameraShareModule(versioning::Version version,
                    std::shared_ptr<services::ICameraShareService> service);

  std::string getName() override { return "CameraShare"; }
  void registerTypes(reflection::TypeSystemBuilder&) override {}
  // "arguments" is an empty object when the service has none (or there is no service).
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 private:
  versioning::Version version_;
  std::shared_ptr<services::ICameraShareService> service_;
};

using CameraShareModuleFactory =
    modules::ModuleFactory<CameraShareModule, versioning::Version,
                           std::shared_ptr<services::ICameraShareService>>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createCameraShareModuleFactory(
    versioning::Version version, std::shared_ptr<services::ICameraShareService> service);

}  // namespace plimo::fx::scripting::api::camera_share_module
