// What the Materials and Textures modules share: the document they look objects up in, the
// events they report changes to, the reactive context their sinks live in, the checks made when
// one is built, the module object that exposes it to scripts, and their factory.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"

namespace plimo::fx::scripting::api {

// Requires: used on the rendering thread; the document and its events outlive the module.
class FXENGINE_EXPORT DocumentModule : public IModule {
 public:
  std::vector<std::string> getScripts() override { return {}; }
  void update(IScriptObjectCreator&, const UpdateInput&,
              const services::EffectDataSnapshot&) override {}

 protected:
  // Throws InvariantException "Precondition violation: null documentModel_", then "... null
  // reactiveContext_"; a null version is a soft error.
  DocumentModule(versioning::Version version, std::shared_ptr<model::Document> documentModel,
                 model::IDocumentEvents& documentEvents,
                 std::shared_ptr<reactive::ReactiveContext> reactiveContext);

  // Keeps the type system (a later call replaces it) and exposes the module as an object of
  // `classId` that neither owns the module nor can move it out.
  std::shared_ptr<IScriptingObject> expose(IScriptObjectCreator& creator,
                                           const reflection::TypeSystem& typeSystem,
                                           reflection::ClassId classId);

  versioning::Version version_;
  std::shared_ptr<model::Document> documentModel_;
  model::IDocumentEvents* documentEvents_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
  reflection::TypeSystemPtr typeSystem_;
};

// Makes one Module from copies of what it holds at every create.
template <typename Module>
class DocumentModuleFactory : public IModuleFactory {
 public:
  DocumentModuleFactory(versioning::Version version, std::shared_ptr<model::Document> documentModel,
                        model::IDocumentEvents& documentEvents,
                        std::shared_ptr<reactive::ReactiveContext> reactiveContext)
      : version_(std::move(version)),
        documentModel_(std::move(documentModel)),
        documentEvents_(&documentEvents),
        reactiveContext_(std::move(reactiveContext)) {}

  unique_ref<IModule> create() override {
    return unique_ref<IModule>(
        std::make_unique<Module>(version_, documentModel_, *documentEvents_, reactiveContext_));
  }

 private:
  versioning::Version version_;
  std::shared_ptr<model::Document> documentModel_;
  model::IDocumentEvents* documentEvents_;
  std::shared_ptr<reactive::ReactiveContext> reactiveContext_;
};

// The first object of the collection with that name, exactly; ScriptingException with
// `notFound` followed by the name for none.
template <typename T>
const T& findByName(const model::ModelCollection<T>& collection, const std::string& name,
                    const char* notFound) {
  for (const std::shared_ptr<T>& object : collection) {
    if (object != nullptr && object->name == name) return *object;
  }
  throw ScriptingException(notFound + name);
}

}  // namespace plimo::fx::scripting::api
