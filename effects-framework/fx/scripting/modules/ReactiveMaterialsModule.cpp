/*
 * Exposes the document's materials to scripts, with properties that signals can drive. Type
 * registration declares the material classes and a module class whose "get" finds a material by
 * name; initialize then makes the module's script object under that class id. Setting a number or
 * flag turns the value into a signal bound to the member's sink, and the sink's writer stores and
 * reports values as the graph evaluates. Texture properties bypass the graph and are stored at
 * once.
 */
#include "effects-framework/fx/scripting/modules/ReactiveMaterialsModule.h"

#include <utility>

#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::reactive_materials_module {
namespace {

namespace ids = model::ids;
namespace bind = reflection::binding;
using model::ColorPaintMaterial;
using model::DefaultMaterial;
using model::MaterialBase;
using reflection::ClassBuilder;
using reflection::TypeSystemPtr;
using reflection::Value;

constexpr char kSinkName[] = "ReactiveMaterialsModule";

// A cast from a void pointer adjusts nothing, so the payload must be the address of the
// MaterialBase part. Properties of a derived class go through here first and then cast down to
// their own type.
MaterialBase& materialOf(void* payload) { return *static_cast<MaterialBase*>(payload); }

}  // namespace

// Declares the script classes and supplies their accessors. The number and flag setters capture
// this object, so it has to outlive the run that made them; the builder reference is used only
// while run is working.
class ReactiveMaterialsModule::Registration {
 public:
  Registration(ReactiveMaterialsModule& module, reflection::TypeSystemBuilder& builder)
      : module_(module), builder_(builder) {}

  void run() {
    {
      // 0 means no base class, and the null means no function that makes a default instance; the
      // concrete materials below pass one.
      ClassBuilder c(builder_, "MaterialBase", ids::kMaterialBase, 0, nullptr);
      bind::addGetter(c, "name",
                      [](const TypeSystemPtr&, void* o) { return Value(materialOf(o).name); });
      texture<MaterialBase>(c, "diffuse", &MaterialBase::diffuseTextureName, "diffuseTextureName");
      flag<MaterialBase>(c, "doubleSided", &MaterialBase::doubleSided, "doubleSided");
      // The script name and the model name differ, but the value passes unchanged: 0.25 written to
      // "opacity" is stored as 0.25 in transparency, with no inversion.
      number<MaterialBase>(c, "opacity", &MaterialBase::transparency, "transparency");
    }
    {
      ClassBuilder c(builder_, "DefaultMaterial", ids::kDefaultMaterial, ids::kMaterialBase,
                     &model::createObject<DefaultMaterial, ids::kDefaultMaterial>);
      texture<DefaultMaterial>(c, "reflective", &DefaultMaterial::reflectiveTextureName,
                               "reflectiveTextureName");
      texture<DefaultMaterial>(c, "multiply", &DefaultMaterial::multiplyTextureName,
                               "multiplyTextureName");
    }
    {
      ClassBuilder c(builder_, "ColorPaintMaterial", ids::kColorPaintMaterial, ids::kMaterialBase,
                     &model::createObject<ColorPaintMaterial, ids::kColorPaintMaterial>);
      number<ColorPaintMaterial>(c, "paintBrightness", &ColorPaintMaterial::paintBrightness,
                                 "paintBrightness");
      number<ColorPaintMaterial>(c, "backgroundInfluence", &ColorPaintMaterial::backgroundInfluence,
                                 "backgroundInfluence");
    }
    ClassBuilder(builder_, "BlendedMaterial", ids::kBlendedMaterial, ids::kMaterialBase,
                 &model::createObject<model::BlendedMaterial, ids::kBlendedMaterial>);
    ClassBuilder c(builder_, "MaterialsModule", modules::ids::kMaterialsModule, 0, nullptr);
    ReactiveMaterialsModule* module = &module_;
    // typeSystem_ is read when a script calls "get", not when the method is bound, so it need not
    // be set during registration.
    bind::addMethod(c, "get", [module](void*, std::string name) {
      const TypeSystemPtr typeSystem = module->typeSystem_;
      return Value(
          reflection::shareReflectedObj(model::wrapModelObject(typeSystem, module->find(name))));
    });
  }

 private:
  // The writer of one member: stores and reports only a value that differs (a NaN always does).
  template <typename M, typename T>
  std::function<void(T)> writer(MaterialBase& material, T M::*member, int32_t key) const {
    model::IDocumentEvents* events = module_.documentEvents_;
    M* object = static_cast<M*>(&material);
    // Capturing material by reference refers to the material itself, not to this call's parameter,
    // so the lambda can live on in a sink. It holds plain pointers, and therefore the material and
    // the event receiver must outlive that sink.
    return [events, object, member, key, &material](T value) {
      // The sink calls this at every evaluation, so unchanged values are filtered here: with 0.5
      // stored, the inputs 0.5, 0.5, 0.7 cause one report, for 0.7.
      if (object->*member == value) return;
      // Stored before it is reported, so that a receiver reading the material finds the new value.
      object->*member = value;
      events->onMaterialChanged(material, key);
    };
  }

  template <typename M>
  void number(ClassBuilder& c, const char* name, double M::*member, const char* modelName) {
    // The key comes from the model's name for the property, not the script's, and is looked up
    // once at registration; change reports carry it.
    const int32_t key = model::propertyIdOf(c.classDef().id, modelName);
    ReactiveMaterialsModule* module = &module_;
    auto getter = [member](const TypeSystemPtr& ts, void* o) {
      return reflection::wrapDoubleValue(ts, static_cast<M*>(&materialOf(o))->*member);
    };
    auto setter = [this, module, member, key](const TypeSystemPtr& ts, void* o, Value value) {
      // Converted before anything is bound: if the conversion throws, the member keeps its earlier
      // signal.
      const reflection::SignalCell signal = reflection::toScalarSignal(ts, value);
      MaterialBase& material = materialOf(o);
      // This only connects. With 1.0 stored, a script that sets 0.25 and reads the property back
      // before the next tick still gets 1.0.
      reactive::bindScalarMember(*module->reactiveContext_, module->scalarBindings_,
                                 &(static_cast<M*>(&material)->*member), signal,
                                 writer<M, double>(material, member, key), kSinkName);
    };
    reflection::PropertyDef(name, getter, setter, std::nullopt, modules::ids::kDoubleValue)
        .addTo(c);
  }

  template <typename M>
  void flag(ClassBuilder& c, const char* name, bool M::*member, const char* modelName) {
    const int32_t key = model::propertyIdOf(c.classDef().id, modelName);
    ReactiveMaterialsModule* module = &module_;
    auto getter = [member](const TypeSystemPtr& ts, void* o) {
      return reflection::wrapBoolValue(ts, static_cast<M*>(&materialOf(o))->*member);
    };
    // Takes the same path as a number's setter, but with a table of its own for Boolean sinks.
    auto setter = [this, module, member, key](const TypeSystemPtr& ts, void* o, Value value) {
      const reflection::SignalCell signal = reflection::toBoolSignal(ts, value);
      MaterialBase& material = materialOf(o);
      reactive::bindBoolMember(*module->reactiveContext_, module->boolBindings_,
                               &(static_cast<M*>(&material)->*member), signal,
                               writer<M, bool>(material, member, key), kSinkName);
    };
    reflection::PropertyDef(name, getter, setter, std::nullopt, modules::ids::kBoolValue).addTo(c);
  }

  // Write-only: the texture's identifier goes into the member.
  template <typename M>
  void texture(ClassBuilder& c, const char* name, std::string M::*member, const char* modelName) {
    const int32_t key = model::propertyIdOf(c.classDef().id, modelName);
    model::IDocumentEvents* events = module_.documentEvents_;
    reflection::addWriteOnlyProperty(
        c, name, [events, member, key](const TypeSystemPtr& ts, void* o, Value value) {
          // Only the identifier is taken from the texture, and no link to it is kept: if its
          // identifier changes later, the material doesn't follow.
          const auto& texture = *static_cast<const model::TextureBase*>(
              reflection::detail::toNativeObject(ts, value, ids::kTextureBase));
          MaterialBase& material = materialOf(o);
          std::string& stored = static_cast<M*>(&material)->*member;
          if (stored == texture.identifier) return;
          stored = texture.identifier;
          events->onMaterialChanged(material, key);
        });
  }

  ReactiveMaterialsModule& module_;
  reflection::TypeSystemBuilder& builder_;
};

ReactiveMaterialsModule::ReactiveMaterialsModule(
    versioning::Version version, std::shared_ptr<model::Document> documentModel,
    model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : DocumentModule(std::move(version), std::move(documentModel), documentEvents,
                     std::move(reactiveContext)),
      scalarBindings_(reactive::makeBindingTable()),
      boolBindings_(reactive::makeBindingTable()) {}

// The body runs before any member or base is destroyed, so whatever the module itself keeps is
// still there while the tables are emptied.
ReactiveMaterialsModule::~ReactiveMaterialsModule() {
  // The sinks refer to the document's members; they leave the graph first.
  scalarBindings_.clear();
  boolBindings_.clear();
}

void ReactiveMaterialsModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  // The bound methods refer to it; it lives as long as the module.
  registration_ = std::make_unique<Registration>(*this, builder);
  // To be run once per module: another registration would replace the object that the first one's
  // setters captured.
  registration_->run();
}

std::shared_ptr<IScriptingObject> ReactiveMaterialsModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> /*promiseFactory*/,
    const reflection::TypeSystem& typeSystem) {
  // Must be the id run gave to "MaterialsModule", or the object would not have its "get".
  return expose(creator, typeSystem, modules::ids::kMaterialsModule);
}

// Returns a reference, not a copy, so that bindings reach the document's own members.
const model::MaterialBase& ReactiveMaterialsModule::find(const std::string& name) const {
  return findByName(documentModel_->materials, name, "Material not found: ");
}

// documentEvents is passed on by reference and the writers keep a pointer to it, so it must
// outlive the modules made here.
std::shared_ptr<IModuleFactory> createReactiveMaterialsModuleFactory(
    versioning::Version version, std::shared_ptr<model::Document> documentModel,
    model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  return std::make_shared<ReactiveMaterialsModuleFactory>(
      std::move(version), std::move(documentModel), documentEvents, std::move(reactiveContext));
}

}  // namespace plimo::fx::scripting::api::reactive_materials_module
