// The "Textures" script module: `get` finds a document texture by name and hands it to the
// script as an object of its own class, whose properties bind constants or signals to the
// texture's members (colour, sub-rectangle, current frame, address) and read an external
// texture's state as a signal; brush textures add and clear animated paths. Every change of a
// member is reported to the document events, through which it reaches rendering.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/ColorUpdateComponent.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/DocumentModule.h"
#include "effects-framework/fx/scripting/modules/MemberBindings.h"

namespace plimo::fx::scripting::api::reactive_textures_module {

class FXENGINE_EXPORT ReactiveTexturesModule : public DocumentModule {
 public:
  ReactiveTexturesModule(versioning::Version version,
                         std::shared_ptr<model::Document> documentModel,
                         model::IDocumentEvents& documentEvents,
                         std::shared_ptr<reactive::ReactiveContext> reactiveContext);
  ~ReactiveTexturesModule() override;
  ReactiveTexturesModule(const ReactiveTexturesModule&) = delete;
  ReactiveTexturesModule& operator=(const ReactiveTexturesModule&) = delete;

  std::string getName() override { return "Textures"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  // May run again; the last type system is the one the state signals name values with.
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;

  // The first texture of that name; ScriptingException "Texture not found: <name>" for none.
  const model::TextureBase& find(const std::string& name) const;

 private:
  class Registration;

  std::unique_ptr<Registration> registration_;
  reactive::BindingTable stringBindings_;
  reactive::BindingTable floatBindings_;
  reactive::BindingTable frameBindings_;
  std::unordered_map<const void*, std::shared_ptr<reactive::ColorUpdateComponent>> colorBindings_;
  std::unordered_map<const void*, unique_ref<reactive::details::ISignalImpl>> stateSignals_;
};

using ReactiveTexturesModuleFactory = DocumentModuleFactory<ReactiveTexturesModule>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createReactiveTexturesModuleFactory(
    versioning::Version version, std::shared_ptr<model::Document> documentModel,
    model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

}  // namespace plimo::fx::scripting::api::reactive_textures_module
