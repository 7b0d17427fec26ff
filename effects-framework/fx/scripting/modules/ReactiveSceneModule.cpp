/*
 * Exposes the effect document's scene graph to scripts as reflected classes and serves one module
 * object that leads to the scene. registerTypes installs getters and lookups as lambdas that hold
 * the address of the module's environment or document, so the module must live as long as the
 * registered types are in use. initialize then stores the type system in that environment and
 * hands out the module itself as the script object. From `root` a script goes down by name, and
 * each property lambda works on the model object it receives as an untyped pointer. The destructor
 * empties the environment's tables.
 */
#include "effects-framework/fx/scripting/modules/ReactiveSceneModule.h"

#include <utility>

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/scene/SceneBindings.h"

namespace plimo::fx::scripting::api::reactive_scene_module {
namespace {

namespace ids = model::ids;
namespace bind = reflection::binding;
using model::SceneObjectBase;
using Children = model::ModelCollection<SceneObjectBase>;

// The first direct child of that name, exactly (the children's name index).
const SceneObjectBase* directChild(const SceneObjectBase& object, const std::string& name) {
  for (const std::shared_ptr<SceneObjectBase>& child : object.children) {
    if (child != nullptr && child->name == name) return child.get();
  }
  // Null means no match at this level: `child` turns it into a script error, while findDescendant
  // goes on to the levels below.
  return nullptr;
}

// The one descendant of that name; a second match anywhere below is an error.
const SceneObjectBase* findDescendant(const SceneObjectBase& object, const std::string& name) {
  // The level directly below comes first; the recursion covers the deeper ones, since each call on
  // a child looks at that child's own children. The starting object's own name is not compared.
  const SceneObjectBase* result = directChild(object, name);
  // The walk goes on after a match, because a clash shows only once the other branches have been
  // searched. With children A and B that each hold an X, the pass through A sets the result and
  // the pass through B throws; with X under A only, that X is returned.
  for (const std::shared_ptr<SceneObjectBase>& child : object.children) {
    if (child == nullptr) continue;
    if (const SceneObjectBase* found = findDescendant(*child, name)) {
      if (result != nullptr) {
        throw ScriptingException("More than one child with the same name found: " + name);
      }
      result = found;
    }
  }
  return result;
}

// Gives the Scene class and SceneObjectBase the same two lookups: `child` looks one level down,
// `find` searches the whole subtree. A name that matches nothing throws, so the lambdas never have
// a null to return as a reference.
void addSceneLookups(ClassBuilder& c) {
  addLookup(c, "child", [](void* r, const std::string& name) -> const SceneObjectBase& {
    const SceneObjectBase* found = directChild(sceneObjectOf(r), name);
    if (found == nullptr) throw ScriptingException("Child not found: " + name);
    return *found;
  });
  addLookup(c, "find", [](void* r, const std::string& name) -> const SceneObjectBase& {
    const SceneObjectBase* found = findDescendant(sceneObjectOf(r), name);
    if (found == nullptr) throw ScriptingException("Child not found: " + name);
    return *found;
  });
}

void registerSceneObjectBaseClass(reflection::TypeSystemBuilder& builder, SceneEnvironment& env) {
  ClassBuilder c(builder, "SceneObjectBase", ids::kSceneObjectBase, 0, nullptr);
  bind::addGetter(c, "name",
                  [](const TypeSystemPtr&, void* o) { return Value(sceneObjectOf(o).name); });
  bind::addGetter(
      c, "transform",
      [&env](const TypeSystemPtr& ts, void* o) {
        return makeTransformHandle(ts, env, sceneObjectOf(o));
      },
      modules::ids::kTransformWrapper);
  // Looked up once at registration and captured by value, so a write to `hidden` needs no search
  // for its key by name.
  const int32_t hiddenKey = model::propertyIdOf(ids::kSceneObjectBase, "hidden");
  addBoolProperty(
      env, c, "hidden", [](void* o) -> bool& { return sceneObjectOf(o).hidden; },
      [&env, hiddenKey](void* o) { return sceneReport(env, sceneObjectOf(o), hiddenKey); },
      "ReactiveSceneModule/SceneObject");
  bind::addGetter(
      c, "cameraVisibility",
      [&env](const TypeSystemPtr& ts, void* o) {
        return makeCameraVisibilityHandle(ts, env, sceneObjectOf(o));
      },
      modules::ids::kCameraVisibility);
  addSceneLookups(c);
  bind::addGetter(
      c, "boundingBoxVisible",
      [&env](const TypeSystemPtr& ts, void* o) {
        return boundingBoxVisibleSignal(ts, env, sceneObjectOf(o));
      },
      modules::ids::kBoolSignal);
  // The flag is read while the class is being built; without it the class gets no
  // `globalTransform` property, and changing the flag later adds none.
  if (env.globalTransform) {
    bind::addGetter(
        c, "globalTransform",
        [&env](const TypeSystemPtr& ts, void* o) {
          return globalTransformSignal(ts, env, sceneObjectOf(o));
        },
        modules::ids::kTransformSignal);
  }
}

}  // namespace

// Null pointers are stored first and checked at the end of the body. If a check throws, the
// destructor body does not run, but the members already built are still destroyed.
ReactiveSceneModule::ReactiveSceneModule(std::shared_ptr<model::Document> documentModel,
                                         model::IDocumentEvents& documentEvents,
                                         std::shared_ptr<reactive::ReactiveContext> reactiveContext,
                                         versioning::Version version,
                                         std::weak_ptr<IViewport> viewport,
                                         std::optional<manifest::ScriptApiFeatureFlags> features)
    : version_(std::move(version)),
      documentModel_(std::move(documentModel)),
      environment_(std::make_unique<SceneEnvironment>()) {
  environment_->context = std::move(reactiveContext);
  environment_->events = &documentEvents;
  environment_->viewport = std::move(viewport);
  environment_->globalTransform = features && features->flags[3] != 0;
  environment_->signalCache.reserve(10);
  PLIMO_CHECK_NOT_NULL(documentModel_);
  // This alias gives the context the name that the check puts into its message, although the
  // pointer itself lives in the environment.
  std::shared_ptr<reactive::ReactiveContext>& reactiveContext_ = environment_->context;
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

// The body runs before any member is destroyed, so the document and the context are still held
// while the tables are emptied. A new table whose entries refer to the document belongs in this
// list too.
ReactiveSceneModule::~ReactiveSceneModule() {
  // Sinks and sources refer to the document's members; they leave the graph first.
  environment_->doubles.clear();
  environment_->particleFloats.clear();
  environment_->strings.clear();
  environment_->bools.clear();
  environment_->signalCache.clear();
}

void ReactiveSceneModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  SceneEnvironment& env = *environment_;
  registerHandleClasses(builder, env);
  {
    ClassBuilder c(builder, "Scene", ids::kScene, 0,
                   &model::createObject<model::Scene, ids::kScene>);
    addSceneLookups(c);
  }
  registerSceneObjectBaseClass(builder, env);
  registerSceneContent(builder, env);
  registerPlanarClasses(builder, env);
  registerParticles(builder, env);
  registerEnumerations(builder);
  // A second class named "Scene", told from the first by its id: the first is the model's scene
  // and has a creator, this one is the module object and has none.
  ClassBuilder c(builder, "Scene", modules::ids::kSceneModule, 0, nullptr);
  // A plain pointer is enough because the module shares ownership of the document. The getter
  // ignores its receiver and reads document->scene at each access.
  model::Document* document = documentModel_.get();
  bind::addGetter(
      c, "root",
      [document](const TypeSystemPtr& ts, void*) { return wrapFound(ts, document->scene); },
      ids::kScene);
}

std::shared_ptr<IScriptingObject> ReactiveSceneModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> /*promiseFactory*/,
    const reflection::TypeSystem& typeSystem) {
  // shared_from_this works only if a shared_ptr already owns the type system. The environment gets
  // it before the object reaches the script, so getters that need it find it set.
  environment_->typeSystem = typeSystem.shared_from_this();
  // No deleter and no move-out: the executor keeps the module, and nothing may empty it.
  reflection::ReflectedObj object(environment_->typeSystem, modules::ids::kSceneModule, this);
  return object.moveToScript(creator);
}

ReactiveSceneModuleFactory::ReactiveSceneModuleFactory(
    std::shared_ptr<model::Document> documentModel, model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<IViewport> viewport, std::optional<manifest::ScriptApiFeatureFlags> features)
    : version_(std::move(version)),
      documentModel_(std::move(documentModel)),
      documentEvents_(&documentEvents),
      reactiveContext_(std::move(reactiveContext)),
      viewport_(std::move(viewport)),
      features_(features) {}

// Passes copies of what the factory holds, so it can be called again. The weak viewport is not
// locked here, and an expired one does not prevent creation.
unique_ref<IModule> ReactiveSceneModuleFactory::create() {
  return unique_ref<IModule>(std::make_unique<ReactiveSceneModule>(
      documentModel_, *documentEvents_, reactiveContext_, version_, viewport_, features_));
}

std::shared_ptr<IModuleFactory> createReactiveSceneModuleFactory(
    std::shared_ptr<model::Document> documentModel, model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext, versioning::Version version,
    std::shared_ptr<IViewport> viewport,
    const std::optional<manifest::ScriptApiFeatureFlags>& features) {
  return std::make_shared<ReactiveSceneModuleFactory>(
      std::move(documentModel), documentEvents, std::move(reactiveContext), std::move(version),
      std::move(viewport), features);
}

}  // namespace plimo::fx::scripting::api::reactive_scene_module
