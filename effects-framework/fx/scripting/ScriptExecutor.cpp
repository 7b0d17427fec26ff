/*
 * Runs an effect's script from construction to teardown. The constructor installs what the script
 * may use, evaluates it, and in classic mode calls init and looks up the per-frame callbacks.
 * update then walks one frame in a fixed order, and guarded turns an exception from the module
 * pass, the reactive tick or a callback into a reported script error. A null scriptingContext_
 * marks the inert state, which update checks before touching anything else. The destructor takes
 * the parts down ahead of the context they point into.
 */
#include "effects-framework/fx/scripting/ScriptExecutor.h"

#include <utility>
#include <variant>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/scripting/FacesApi.h"
#include "effects-framework/fx/scripting/GlobalApi.h"

namespace plimo::fx::scripting {
ScriptExecutor::ScriptExecutor(
    platform::ILogger& engineLogger, platform::ILogger& scriptLogger,
    const std::shared_ptr<const manifest::Manifest>& manifest, versioning::Version version,
    std::shared_ptr<model::Document> document, IScriptingHost* host, IScriptAssetProvider& assets,
    const std::shared_ptr<services::EffectServiceProvider>& serviceProvider,
    model::IDocumentEvents& documentEvents, std::shared_ptr<IViewport> viewport,
    std::shared_ptr<platform::TimeProvider> timeProvider,
    const std::vector<api::ModuleListEntry>& moduleList)
    : engineLogger_(engineLogger),
      scriptLogger_(scriptLogger),
      version_(std::move(version)),
      documentModel_(std::move(document)),
      serviceProvider_(serviceProvider),
      timeProvider_(std::move(timeProvider)),
      reactiveContext_(std::make_shared<reactive::ReactiveContext>()),
      tweenLibrary_(engineLogger, scriptLogger),
      faces_(std::async(std::launch::deferred, [] {
               // Runs at the first get(), on the reading thread, so faces_ is a valid future with
               // an empty list before any tracking data arrives.
               return std::vector<tracking::FaceVO>();
             }).share()) {
  PLIMO_CHECK_NOT_NULL(manifest);
  scriptFeatures_ = manifest->scriptFeatures;
  PLIMO_CHECK_NOT_NULL(documentModel_);
  PLIMO_CHECK_NOT_NULL(serviceProvider_);
  if (host == nullptr || documentModel_->script.fileName.empty()) return;

  std::unique_ptr<IScriptingContext> context = host->createContext();
  PLIMO_SOFT_ASSERT(context != nullptr);
  // Without a context nothing can run: the executor stays inert.
  if (context == nullptr) return;
  scriptingContext_ = std::move(context);
  IScriptingContext& scripting = *scriptingContext_;

  modulesController_ = std::make_unique<api::ModulesController>(engineLogger_, &scripting);
  {
    const api::ModuleListInputs inputs{
        *manifest,     version_,      documentModel_,      documentEvents,  reactiveContext_,
        timeProvider_, scriptLogger_, std::move(viewport), serviceProvider_};
    for (const auto& factory : api::buildModuleFactories(moduleList, inputs)) {
      modulesController_->addModule(factory->create());
    }
  }
  modulesController_->initializeModules();
  // Deferred callbacks that throw are script errors too; the tick goes on with the next one.
  reactiveContext_->setErrorCallback([this](std::exception_ptr error) { reportError(error); });
  systraceController_ = std::make_unique<SystraceController>(engineLogger_, &scripting);
  if (classicInterface()) {
    tweenLibrary_.load(scripting);
    legacy::installGlobalApi(scripting, *documentModel_, documentEvents);
    // The member's address is passed, not the present list, because update assigns a new future to
    // faces_.
    legacy::installFaces(scripting, &faces_);
  }

  // The globals must be in place by now, since top-level script code may call require or the
  // classic API at once.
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
  // Looked up once, after init, so init may still define them. If the script assigns a new global
  // update later, the old function goes on being called.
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
  // A manifest without script features counts as not classic, the same as one whose first flag is
  // 0.
  return scriptFeatures_.has_value() && scriptFeatures_->flags[0] != 0;
}

void ScriptExecutor::reportError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ScriptingException& scriptError) {
    scriptingContext_->reportException(scriptError);
  } catch (const std::exception& nativeError) {
    // A native failure inside a step (a reflection error of a callback object, a bad function
    // call) must not end the frame either.
    scriptingContext_->reportException(ScriptingException(nativeError.what()));
  }
}

template <typename Step>
void ScriptExecutor::guarded(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
    // current_exception keeps the thrown type, which reportError needs to tell a
    // ScriptingException from other errors. Anything not derived from std::exception passes
    // through.
    reportError(std::current_exception());
  }
}

void ScriptExecutor::update(const UpdateInput& input,
                            const services::EffectDataSnapshot& snapshot) {
  if (scriptingContext_ == nullptr) return;
  // The module pass has a guard of its own: if a module throws, the tick and the callbacks still
  // run.
  guarded([&] { modulesController_->update(input, snapshot); });
  guarded([&] { reactiveContext_->tick(); });
  // A frame without tracking data keeps the last list. If frame 5 has data and frame 6 has none,
  // faces_ still holds frame 5's faces in frame 6, and updateFaces is not called.
  if (snapshot.faceTracking != nullptr) faces_ = snapshot.faceTracking->faces;
  tweenLibrary_.update(*scriptingContext_);
  if (updateFunction_ != nullptr) guarded([&] { updateFunction_->call(nullptr, {}); });
  if (updateFacesFunction_ != nullptr && snapshot.faceTracking != nullptr) {
    guarded([&] { updateFacesFunction_->call(nullptr, {}); });
  }
}

}  // namespace plimo::fx::scripting
