/*
 * Implements the construction and script exposure shared by document-backed modules. The
 * constructor moves its arguments into the members and then checks the two shared pointers there,
 * as the parameters are empty by that point. Later, expose wraps the module in a script object of
 * the class the caller names.
 */
#include "effects-framework/fx/scripting/modules/DocumentModule.h"

#include "effects-framework/common/Preconditions.h"
#include "effects-framework/common/reflection/ReflectedObject.h"

namespace plimo::fx::scripting::api {

DocumentModule::DocumentModule(versioning::Version version,
                               std::shared_ptr<model::Document> documentModel,
                               model::IDocumentEvents& documentEvents,
                               std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : version_(std::move(version)),
      documentModel_(std::move(documentModel)),
      documentEvents_(&documentEvents),
      reactiveContext_(std::move(reactiveContext)) {
  PLIMO_CHECK_NOT_NULL(documentModel_);
  PLIMO_CHECK_NOT_NULL(reactiveContext_);
}

std::shared_ptr<IScriptingObject> DocumentModule::expose(IScriptObjectCreator& creator,
                                                         const reflection::TypeSystem& typeSystem,
                                                         reflection::ClassId classId) {
  // The shared pointer keeps the type system alive until a later call replaces it or the module is
  // destroyed.
  typeSystem_ = typeSystem.shared_from_this();
  // No deleter and no move-out: the executor keeps the module, and nothing may empty it.
  reflection::ReflectedObj object(typeSystem_, classId, this);
  return object.moveToScript(creator);
}

}  // namespace plimo::fx::scripting::api
