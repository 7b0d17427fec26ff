#include "effects-framework/fx/scripting/ScriptExecutor.h"

#include <utility>
#include <variant>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/scripting/FacesApi.h"

namespace plimo::fx::scripting {
ScriptExecutor::ScriptExecutor(platform::ILogger& engineLogger, platform::ILogger& scriptLogger,
                               const std::shared_ptr<const manifest::Manifest>& manifest,
                               std::shared_ptr<model::Document> document, IScriptingHost* host,
                               IScriptAssetProvider& assets, model::IDocumentEvents& documentEvents,
                               std::shared_ptr<platform::TimeProvider> timeProvider,
                               const std::vector<api::ModuleListEntry>& moduleList)
    : engineLogger_(engineLogger),
      scriptLogger_(scriptLogger),
      documentModel_(std::move(document)),
      timeProvider_(std::move(timeProvider)),
      reactiveContext_(std::make_shared<reactive::ReactiveContext>()),
      tweenLibrary_(engineLogger, scriptLogger),
      faces_(std::async(std::launch::deferred, [] {
               return std::vector<tracking::FaceVO>();
             }).share()) {
  PLIMO_CHECK_NOT_NULL(manifest);
  scriptFeatures_ = manifest->scriptFeatures;
  PLIMO_CHECK_NOT_NULL(documentModel_);
  if (host == nullptr || documentModel_->script.fileName.empty()) return;

  std::unique_ptr<IScriptingContext> context = host->createContext();
  PLIMO_SOFT_ASSERT(context != nullptr);
  // Without a context nothing can run: the executor stays inert.
  if (context == nullptr) return;
  scriptingContext_ = std::move(context);
  IScriptingContext& scripting = *scriptingContext_;

  modulesController_ = std::make_unique<api::ModulesController>(engineLogger_, &scripting);
  {
    const api::ModuleListInputs inputs{*manifest,        documentModel_, documentEvents,
                                       reactiveContext_, timeProvider_,  scriptLogger_};
    for (const auto& factory : api::buildModuleFactories(moduleList, inputs)) {
      modulesController_->addModule(factory->create());
    }
  }
  modulesController_->initializeModules();
  systraceController_ = std::make_unique<SystraceController>(engineLogger_, &scripting);
  if (classicInterface()) {
    tweenLibrary_.load(scripting);
    legacy::installFaces(scripting, &faces_);
  }

  const std::string& scriptName = documentModel_->script.fileName;
  scripting.evaluate(assets.getScript(scriptName), scriptName);

  if (!classicInterface()) return;
  IScriptingObject* global = scripting.getGlobalObject();
  if (std::shared_ptr<IScriptingObject> init = scriptObjectOf(global->getProperty("init"))) {
    try {
      init->call(nullptr, {});
    } catch (const ScriptingException& error) {
      scripting.reportException(error);
    }
  }
  updateFunction_ = scriptObjectOf(global->getProperty("update"));
  updateFacesFunction_ = scriptObjectOf(global->getProperty("updateFaces"));
}

ScriptExecutor::~ScriptExecutor() {
  // Everything that holds script objects or the context's pointer goes before the context.
  tweenLibrary_.release();
  updateFacesFunction_.reset();
  updateFunction_.reset();
  systraceController_.reset();
  modulesController_.reset();
  reactiveContext_.reset();
  scriptingContext_.reset();
}

bool ScriptExecutor::classicInterface() const {
  return scriptFeatures_.has_value() && scriptFeatures_->flags[0] != 0;
}

template <typename Step>
void ScriptExecutor::guarded(Step&& step) {
  try {
    step();
  } catch (const ScriptingException& error) {
    scriptingContext_->reportException(error);
  }
}

void ScriptExecutor::update(const UpdateInput& input,
                            const services::EffectDataSnapshot& snapshot) {
  if (scriptingContext_ == nullptr) return;
  guarded([&] { modulesController_->update(input, snapshot); });
  guarded([&] { reactiveContext_->tick(); });
  if (snapshot.faceTracking != nullptr) faces_ = snapshot.faceTracking->faces;
  tweenLibrary_.update(*scriptingContext_);
  if (updateFunction_ != nullptr) guarded([&] { updateFunction_->call(nullptr, {}); });
  if (updateFacesFunction_ != nullptr && snapshot.faceTracking != nullptr) {
    guarded([&] { updateFacesFunction_->call(nullptr, {}); });
  }
}

}  // namespace plimo::fx::scripting
