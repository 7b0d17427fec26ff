// The "Materials" script module: `get` finds a document material by name and hands it to the
// script as an object of its own class; its properties read members, take a texture object and
// store its identifier, or bind a constant or a signal to a member, which then follows it at
// every reactive tick. Every change of a member is reported to the document events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/SDKVersioning/Version.h"
#include "effects-framework/fx/model/DocumentEvents.h"
#include "effects-framework/fx/model/Model.h"
#include "effects-framework/fx/reactive/ReactiveContext.h"
#include "effects-framework/fx/scripting/ScriptModule.h"
#include "effects-framework/fx/scripting/modules/DocumentModule.h"
#include "effects-framework/fx/scripting/modules/MemberBindings.h"

namespace plimo::fx::scripting::api::reactive_materials_module {

class FXENGINE_EXPORT ReactiveMaterialsModule : public DocumentModule {
 public:
  ReactiveMaterialsModule(versioning::Version version,
                          std::shared_ptr<model::Document> documentModel,
                          model::IDocumentEvents& documentEvents,
                          std::shared_ptr<reactive::ReactiveContext> reactiveContext);
  ~ReactiveMaterialsModule() override;
  ReactiveMaterialsModule(const ReactiveMaterialsModule&) = delete;
  ReactiveMaterialsModule& operator=(const ReactiveMaterialsModule&) = delete;

  std::string getName() override { return "Materials"; }
  void registerTypes(reflection::TypeSystemBuilder& builder) override;
  std::shared_ptr<IScriptingObject> initialize(IScriptObjectCreator& creator,
                                               std::shared_ptr<IPromiseFactory> promiseFactory,
                                               const reflection::TypeSystem& typeSystem) override;

  // The first material of that name; ScriptingException "Material not found: <name>" for none.
  const model::MaterialBase& find(const std::string& name) const;

 private:
  class Registration;

  std::unique_ptr<Registration> registration_;
  reactive::BindingTable scalarBindings_;
  reactive::BindingTable boolBindings_;
};

using ReactiveMaterialsModuleFactory = DocumentModuleFactory<ReactiveMaterialsModule>;

FXENGINE_EXPORT std::shared_ptr<IModuleFactory> createReactiveMaterialsModuleFactory(
    versioning::Version version, std::shared_ptr<model::Document> documentModel,
    model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext);

}  // namespace plimo::fx::scripting::api::reactive_materials_module
