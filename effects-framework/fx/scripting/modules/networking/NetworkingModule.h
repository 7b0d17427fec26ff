// The "Networking" script module: fetch(url, options) sends one HTTP request through the
// platform's client and returns a promise of a "Result" object ("status", and "data" parsed
// from a JSON body), settled by the module's update once the answer has arrived; with the
// second script-feature flag, stream(events, url) sends one GET per input event and emits each
// parsed answer as one event. The status is not examined: any answer resolves.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/manifest/Manifest.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/ModuleObjects.h"
#include "effects-framework/fx/scripting/modules/common/PendingPromises.h"
#include "effects-framework/fx/services/IHTTPClientService.h"

namespace plimo::fx::scripting::api::networking_module {

using NetworkingOptions = std::optional<manifest::ScriptApiFeatureFlags>;
using Answer = std::shared_ptr<services::HTTPResponse>;

// "status", and "data" when the answer has a body: the body parsed by the script's JSON.parse.
// Throws for a missing answer, a short body or a body that is not JSON.
FXENGINE_EXPORT ScriptingValue toResultObject(IScriptObjectCreator& creator, const Answer& answer);

// The action of one stream component: each tick sends one GET per input event and emits, in
// request order, one event per answer that has arrived (its JSON body, or null without body).
// Failed or unparsable answers are dropped without event. Without a service nothing is sent.
class FXENGINE_EXPORT NetworkStreamAction : public reactive::details::EventMapFunction {
 public:
  NetworkStreamAction(std::shared_ptr<services::IHTTPClientService> service,
                      IScriptObjectCreator& creator, std::string url);
  reactive::EventQueue operator()(const reactive::EventQueue& input) const override;

 private:
  std::shared_ptr<services::IHTTPClientService> service_;
  IScriptObjectCreator* creator_;
  std::string url_;
  // The component calls a const action; the answers are its own state.
  mutable std::vector<std::future<Answer>> pending_;
};

// Requires: used on the rendering thread only.
class FXENGINE_EXPORT NetworkingModule : public IModule {
 public:
  // `service` may be null: fetch's promises then reject and streams stay silent.
  // Throws InvariantException "Precondition violation: null reactiveContext_".
  NetworkingModule(std::shared_ptr<services::IHTTPClientService> service,
                   std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                   versioning::Version version, NetworkingOptions options);

  std::string getName() override { return "Networking"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator& creator, const UpdateInput&,
              const services::EffectDataSnapshot&) override;

  // Throws std::runtime_error "No arguments", "Invalid argument type" or "Invalid header type";
  // nothing is sent then.
  std::shared_ptr<IScriptingObject> fetch(const std::vector<ScriptingValue>& arguments);
  reactive::EventSource stream(const reactive::EventSource& source, const std::string& url);

  size_t pendingCount() const { return pending_.size(); }

 private:
  std::shared_ptr<services::IHTTPClientService> service_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  versioning::Version version_;
  NetworkingOptions options_;
  IScriptObjectCreator* creator_ = nullptr;
  modules::PendingPromises<Answer> pending_;
};

using NetworkingModuleFactory =
    modules::ModuleFactory<NetworkingModule, std::shared_ptr<services::IHTTPClientService>,
                           std::shared_ptr<reactive::ReactiveContext>, versioning::Version,
                           NetworkingOptions>;

// The options are the manifest's script-feature flags, copied.
FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createNetworkingModuleFactory(
    std::shared_ptr<services::IHTTPClientService> service,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    const NetworkingOptions& options);

}  // namespace plimo::fx::scripting::api::networking_module
