/*
 * Lets scripts fetch the document's textures by name and read, set or bind their properties.
 * registerTypes runs a Registration that describes the texture classes with lambdas holding the
 * module's address; initialize then exposes the module object, whose `get` wraps a texture for the
 * script. A property write turns the value into a signal and attaches it to a sink kept in a
 * module table under the address of the target member. When a sink delivers a value that differs
 * from the stored one, it updates the member and reports the change to the document events. The
 * destructor empties these tables.
 */
#include "effects-framework/fx/scripting/modules/ReactiveTexturesModule.h"

#include <optional>
#include <utility>

#include "effects-framework/animsamplers/SamplerFactory.h"
#include "effects-framework/common/Narrowing.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/common/scripting/ScriptingException.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/reactive/NativeSources.h"
#include "effects-framework/fx/scripting/modules/ModuleClassIds.h"
#include "effects-framework/fx/scripting/modules/reactive/MethodBinding.h"

namespace plimo::fx::scripting::api::reactive_textures_module {
namespace {

namespace ids = model::ids;
namespace moduleIds = modules::ids;
namespace bind = reflection::binding;
using model::TextureBase;
using reflection::ClassBuilder;
using reflection::TypeSystemPtr;
using reflection::Value;
using Report = void (model::IDocumentEvents::*)(const TextureBase&, const int32_t&);
using SamplerRef = bind::NativeRef<animsamplers::Sampler, moduleIds::kSampler>;
using ColorSamplerRef = bind::NativeRef<animsamplers::ColorSampler, moduleIds::kColorSampler>;

constexpr char kSinkName[] = "ReactiveTexturesModule";

// The cast is not checked at run time: it is right only if T matches the object behind the
// pointer, so each lambda has to name the type its class is registered for.
template <typename T>
T& textureOf(void* payload) {
  return *static_cast<T*>(payload);
}

// A property with one side refused without the property's name, as an entry whose slot is
// empty is refused.
void addEntry(ClassBuilder& c, const char* name, reflection::PropertyDef::Getter getter,
              reflection::PropertyDef::Setter setter) {
  reflection::detail::PropertyEntry entry;
  // A missing getter is replaced by one that throws, so both slots of the entry can be called.
  // Reading `color`, which passes nullptr here, therefore ends in a ReflectionError and not in a
  // call of an empty function.
  entry.getter = getter ? std::move(getter) : [](const TypeSystemPtr&, void*) -> Value {
    throw reflection::ReflectionError("Attempting to get a write-only property");
  };
  if (setter) {
    // The entry's setter must return a bool, which the wrapped setter does not supply. True is
    // returned once the inner setter has finished; an exception from it passes through unchanged.
    entry.setter = [setter = std::move(setter)](const TypeSystemPtr& ts, void* o, const Value& v) {
      setter(ts, o, v);
      return true;
    };
  } else {
    entry.setter = [](const TypeSystemPtr&, void*, const Value&) -> bool {
      throw reflection::ReflectionError("Attempting to set a read-only property");
    };
  }
  c.classDef().properties.emplace(name, std::move(entry));
}

// The key of a member that the model lists under no name of its own: its offset, the same rule
// the model's property ids follow.
int32_t currentFrameKey() { return model::memberOffset(&model::SequenceTexture::currentFrame); }

}  // namespace

// Describes the texture classes for one module. As a nested class it can reach the module's
// private tables and type system, and so can its lambdas. They capture the module pointer or
// receive the module as their object, so they may be called only while the module exists.
class ReactiveTexturesModule::Registration {
 public:
  Registration(ReactiveTexturesModule& module, reflection::TypeSystemBuilder& builder)
      : module_(module), builder_(builder) {}

  void run() {
    {
      // The base class has parent id 0 and no creator. The texture classes below name it as their
      // parent, so `name` is defined only here.
      ClassBuilder c(builder_, "TextureBase", ids::kTextureBase, 0, nullptr);
      reflection::PropertyDef(
          "name",
          [](const TypeSystemPtr&, void* o) { return Value(textureOf<TextureBase>(o).name); },
          reflection::detail::readOnlySetter("name"))
          .addTo(c);
    }
    ClassBuilder(builder_, "ImageTexture", ids::kImageTexture, ids::kTextureBase,
                 &model::createObject<model::ImageTexture, ids::kImageTexture>);
    {
      ClassBuilder c(builder_, "ColorTexture", ids::kColorTexture, ids::kTextureBase,
                     &model::createObject<model::ColorTexture, ids::kColorTexture>);
      colorProperty(c);
    }
    {
      ClassBuilder c(builder_, "SubTexture", ids::kSubTexture, ids::kTextureBase,
                     &model::createObject<model::SubTexture, ids::kSubTexture>);
      // The second argument is the name scripts use, the last the name under which the model lists
      // the member, which is needed to find the key for reports. A write to `sizeU`, for example,
      // stores into width and reports the key of "width".
      floatProperty(c, "minU", &model::SubTexture::x, "x");
      floatProperty(c, "minV", &model::SubTexture::y, "y");
      floatProperty(c, "sizeU", &model::SubTexture::width, "width");
      floatProperty(c, "sizeV", &model::SubTexture::height, "height");
    }
    {
      ClassBuilder c(builder_, "SequenceTexture", ids::kSequenceTexture, ids::kTextureBase,
                     &model::createObject<model::SequenceTexture, ids::kSequenceTexture>);
      frameProperty(c);
    }
    {
      ClassBuilder c(builder_, "ExternalTexture", ids::kExternalTexture, ids::kTextureBase,
                     &model::createObject<model::ExternalTexture, ids::kExternalTexture>);
      urlProperty(c);
      stateProperty(c);
    }
    ClassBuilder(builder_, "DeepLinkTexture", ids::kDeepLinkTexture, ids::kTextureBase,
                 &model::createObject<model::DeepLinkTexture, ids::kDeepLinkTexture>);
    {
      ClassBuilder c(builder_, "BrushTexture", ids::kBrushTexture, ids::kTextureBase,
                     &model::createObject<model::BrushTexture, ids::kBrushTexture>);
      brushMethods(c);
    }
    // The numbers are given explicitly and do not follow the order of these calls. They must agree
    // with what assetState holds, because the `state` property turns that number into a name
    // through this enumeration.
    reflection::EnumBuilder(builder_, moduleIds::kExternalTextureState, ids::kExternalTexture,
                            std::string("State"))
        .addValue(0, "PENDING")
        .addValue(2, "FAILED")
        .addValue(1, "AVAILABLE");
    ClassBuilder c(builder_, "TexturesModule", moduleIds::kTexturesModule, 0, nullptr);
    // The receiver is the module object itself, not a texture. The type system is read from the
    // module at the call and not captured at registration, so it has to be set before a script
    // calls `get`.
    bind::addMethod(c, "get", [](void* r, std::string name) {
      auto& module = *static_cast<ReactiveTexturesModule*>(r);
      return Value(reflection::shareReflectedObj(
          model::wrapModelObject(module.typeSystem_, module.find(name))));
    });
  }

 private:
  reactive::ReactiveContext& context() const { return *module_.reactiveContext_; }

  // Reports a change of the texture's member.
  std::function<void(const TextureBase&)> reporter(Report report, int32_t key) const {
    // The method pointer selects the event and the key names the changed member, so one helper
    // serves all the property kinds below. The callback keeps a plain pointer, so the events
    // object must outlive every sink that holds the callback.
    model::IDocumentEvents* events = module_.documentEvents_;
    return [events, report, key](const TextureBase& texture) { (events->*report)(texture, key); };
  }

  // Registers `color` as write-only. The report and its key are prepared once here and copied into
  // the setter, which serves every ColorTexture; the texture itself is known only when the setter
  // is called.
  void colorProperty(ClassBuilder& c) {
    auto report = reporter(&model::IDocumentEvents::onStorageTextureChanged,
                           model::propertyIdOf(ids::kColorTexture, "color"));
    ReactiveTexturesModule* module = &module_;
    addEntry(c, "color", nullptr, [module, report](const TypeSystemPtr& ts, void* o, Value value) {
      const reactive::ColorSignal& signal = reflection::toColorSignal(ts, value);
      auto& texture = textureOf<model::ColorTexture>(o);
      // There is one sink per texture, found by the address of its color member. The first write
      // creates it and later writes only replace its signal, so an old and a new signal never
      // compete for the same member. The address works as a key only while the texture stays at
      // its place in memory.
      auto entry = module->colorBindings_.find(&texture.color);
      if (entry == module->colorBindings_.end()) {
        // The writer outlives this setter call and refers to the document's texture directly. That
        // is why the table has to be emptied before the document can go.
        auto writer = [&texture, report](double r, double g, double b, double a) {
          const renderer::Color color(narrowToFloat(r), narrowToFloat(g), narrowToFloat(b),
                                      narrowToFloat(a));
          // The comparison uses the packed number, the form the model stores. Two colours that
          // differ slightly but pack to the same number cause neither a write nor a report.
          const int64_t packed = static_cast<int64_t>(color.toPackedArgb());
          if (texture.color == packed) return;
          texture.color = packed;
          report(texture);
        };
        entry = module->colorBindings_
                    .emplace(&texture.color, std::make_shared<reactive::ColorUpdateComponent>(
                                                 *module->reactiveContext_, writer))
                    .first;
      }
      entry->second->setSignal(signal);
    });
  }

  // Binds one float member of SubTexture; the member pointer lets the same code serve all four.
  // Each member has its own address and so its own entry in floatBindings_, which means that
  // binding `minU` leaves a signal on `minV` in place.
  void floatProperty(ClassBuilder& c, const char* name, float model::SubTexture::*member,
                     const char* modelName) {
    auto report = reporter(&model::IDocumentEvents::onSubTextureChanged,
                           model::propertyIdOf(ids::kSubTexture, modelName));
    ReactiveTexturesModule* module = &module_;
    // The getter reads the member when the script asks, so the result is the value at that moment
    // and not the signal that was assigned.
    auto getter = [member](const TypeSystemPtr& ts, void* o) {
      return reflection::wrapDoubleValue(ts, textureOf<model::SubTexture>(o).*member);
    };
    auto setter = [module, member, report](const TypeSystemPtr& ts, void* o, Value value) {
      const reflection::SignalCell signal = reflection::toScalarSignal(ts, value);
      auto& texture = textureOf<model::SubTexture>(o);
      float& field = texture.*member;
      reactive::bindScalarMember(
          *module->reactiveContext_, module->floatBindings_, &field, signal,
          [&texture, &field, report](double value) {
            // Narrowing has to come before the comparison. A delivered 0.1 is stored as the
            // nearest float, about 0.1000000015; compared as a double it would differ from the
            // field each time, and a constant signal would be reported again and again.
            const float narrowed = narrowToFloat(value);
            if (field == narrowed) return;
            field = narrowed;
            report(texture);
          },
          kSinkName);
    };
    reflection::PropertyDef(name, getter, setter, std::nullopt, moduleIds::kDoubleValue).addTo(c);
  }

  // Works like floatProperty, but with a table of its own and a whole number as the target. The
  // key comes from currentFrameKey, not from a lookup by name.
  void frameProperty(ClassBuilder& c) {
    auto report = reporter(&model::IDocumentEvents::onSequenceTextureChanged, currentFrameKey());
    ReactiveTexturesModule* module = &module_;
    auto getter = [](const TypeSystemPtr& ts, void* o) {
      // Scripts see the frame as a double, which holds whole numbers exactly up to 2^53.
      return reflection::wrapDoubleValue(
          ts, static_cast<double>(textureOf<model::SequenceTexture>(o).currentFrame));
    };
    auto setter = [module, report](const TypeSystemPtr& ts, void* o, Value value) {
      const reflection::SignalCell signal = reflection::toScalarSignal(ts, value);
      auto& texture = textureOf<model::SequenceTexture>(o);
      reactive::bindScalarMember(
          *module->reactiveContext_, module->frameBindings_, &texture.currentFrame, signal,
          [&texture, report](double value) {
            // Saturated, NaN as 0: no number a signal delivers is undefined here.
            const int64_t frame = saturateToInt64(value);
            // The comparison is between whole frames, so a signal that moves by fractions causes a
            // report only when the converted frame changes.
            if (texture.currentFrame == frame) return;
            texture.currentFrame = frame;
            report(texture);
          },
          kSinkName);
    };
    reflection::PropertyDef("currentFrame", getter, setter, std::nullopt, moduleIds::kDoubleValue)
        .addTo(c);
  }

  void urlProperty(ClassBuilder& c) {
    // The address is a member of the descriptor, which is what the texture reports.
    auto report = reporter(&model::IDocumentEvents::onExternalTextureChanged,
                           model::propertyIdOf(ids::kExternalTexture, "descriptor"));
    ReactiveTexturesModule* module = &module_;
    auto getter = [](const TypeSystemPtr& ts, void* o) {
      return reflection::wrapStringValue(ts, textureOf<model::ExternalTexture>(o).descriptor.uri);
    };
    auto setter = [module, report](const TypeSystemPtr& ts, void* o, Value value) {
      const reflection::SignalCell signal = reflection::toStringSignal(ts, value);
      auto& texture = textureOf<model::ExternalTexture>(o);
      // The binding is keyed by the address of the uri inside the descriptor, while the report
      // carries the key of the descriptor as a whole. Whoever receives the report learns that the
      // descriptor changed, not which part of it.
      reactive::bindStringMember(
          *module->reactiveContext_, module->stringBindings_, &texture.descriptor.uri, signal,
          [&texture, report](const std::string& value) {
            // The same text delivered twice is stored and reported once; without this test each
            // delivery would count as a change of the texture.
            if (texture.descriptor.uri == value) return;
            texture.descriptor.uri = value;
            report(texture);
          },
          kSinkName);
    };
    reflection::PropertyDef("url", getter, setter, std::nullopt, moduleIds::kStringValue).addTo(c);
  }

  // Registers `state` as read-only. Unlike the getters above it returns a signal, so a script can
  // follow the asset's progress without reading the property again. The first read creates the
  // signal, and later reads find it under the address of assetState.
  void stateProperty(ClassBuilder& c) {
    ReactiveTexturesModule* module = &module_;
    addEntry(
        c, "state",
        [module](const TypeSystemPtr& ts, void* o) {
          auto& texture = textureOf<model::ExternalTexture>(o);
          auto entry = module->stateSignals_.find(&texture.assetState);
          if (entry == module->stateSignals_.end()) {
            // This function runs when the signal is evaluated, not when the property is read, so
            // it sees the assetState and type system of that moment. It refers to both the module
            // and the texture, and so must not outlive either.
            auto name = [module, &texture]() -> std::string {
              PLIMO_SOFT_ASSERT(module->typeSystem_ != nullptr);
              // The enumeration cannot be looked up without a type system. The explicit throw ends
              // the evaluation even where the soft assertion lets execution continue.
              if (module->typeSystem_ == nullptr) throw std::bad_optional_access();
              // An absent state counts as 0. With the enumeration registered above, an empty
              // assetState therefore gives "PENDING", a stored 1 gives "AVAILABLE" and a stored 2
              // gives "FAILED".
              const long long state = texture.assetState ? *texture.assetState : 0;
              return std::get<std::string>(
                  model::enumToValue(module->typeSystem_, moduleIds::kExternalTextureState, state));
            };
            entry = module->stateSignals_
                        .emplace(&texture.assetState,
                                 reactive::createStringSignal(*module->reactiveContext_, name,
                                                              "ExternalTextureState")
                                     .release())
                        .first;
          }
          // The table keeps its own signal and the script gets a clone, so what the script does
          // with its handle does not take the stored one away from later reads.
          return reflection::wrapStringSignal(ts, entry->second->clone());
        },
        nullptr);
  }

  void brushMethods(ClassBuilder& c) {
    ReactiveTexturesModule* module = &module_;
    // The start and end arrive as signals and are passed on as such, so no number is read from
    // them here. The samplers come as references to native objects and are dereferenced for the
    // call. Both brush methods return null to the script.
    bind::addMethod(c, "addPath",
                    [module](void* r, reactive::Signal<reactive::Scalar> start,
                             reactive::Signal<reactive::Scalar> end, SamplerRef x, SamplerRef y,
                             SamplerRef radius, ColorSamplerRef color) {
                      textureOf<model::BrushTexture>(r).addPath(*module->reactiveContext_,
                                                                start.impl(), end.impl(), *x, *y,
                                                                *radius, *color);
                      return Value(nullptr);
                    });
    bind::addMethod(c, "clearPaths", [](void* r) {
      textureOf<model::BrushTexture>(r).clearPaths();
      return Value(nullptr);
    });
  }

  ReactiveTexturesModule& module_;
  reflection::TypeSystemBuilder& builder_;
};

// The document, the events and the reactive context go to the DocumentModule base, which is built
// before the tables in this class.
ReactiveTexturesModule::ReactiveTexturesModule(
    versioning::Version version, std::shared_ptr<model::Document> documentModel,
    model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext)
    : DocumentModule(std::move(version), std::move(documentModel), documentEvents,
                     std::move(reactiveContext)),
      stringBindings_(reactive::makeBindingTable()),
      floatBindings_(reactive::makeBindingTable()),
      frameBindings_(reactive::makeBindingTable()) {
  // Ten is only an initial capacity; both tables grow beyond it when more textures are bound or
  // read.
  colorBindings_.reserve(10);
  stateSignals_.reserve(10);
}

// While this body runs the base still holds the document and the context, so sinks and signals are
// released with everything they refer to alive. A new binding table needs a line here as well.
ReactiveTexturesModule::~ReactiveTexturesModule() {
  // Sinks and sources refer to the document's members and to this module; they go first.
  stringBindings_.clear();
  floatBindings_.clear();
  frameBindings_.clear();
  colorBindings_.clear();
  stateSignals_.clear();
}

void ReactiveTexturesModule::registerTypes(reflection::TypeSystemBuilder& builder) {
  // The bound methods refer to it; it lives as long as the module.
  registration_ = std::make_unique<Registration>(*this, builder);
  // All registration calls on the builder happen inside run(), so the builder has to stay valid
  // only until this returns.
  registration_->run();
}

std::shared_ptr<IScriptingObject> ReactiveTexturesModule::initialize(
    IScriptObjectCreator& creator, std::shared_ptr<IPromiseFactory> /*promiseFactory*/,
    const reflection::TypeSystem& typeSystem) {
  return expose(creator, typeSystem, modules::ids::kTexturesModule);
}

// The result refers to a texture in the document and is no copy, so changes made through its
// wrapper reach the document itself.
const model::TextureBase& ReactiveTexturesModule::find(const std::string& name) const {
  return findByName(documentModel_->textures, name, "Texture not found: ");
}

// The version, document and context are handed over by move, but documentEvents is passed by
// reference. The caller has to keep that object alive for the modules that report to it.
std::shared_ptr<IModuleFactory> createReactiveTexturesModuleFactory(
    versioning::Version version, std::shared_ptr<model::Document> documentModel,
    model::IDocumentEvents& documentEvents,
    std::shared_ptr<reactive::ReactiveContext> reactiveContext) {
  return std::make_shared<ReactiveTexturesModuleFactory>(
      std::move(version), std::move(documentModel), documentEvents, std::move(reactiveContext));
}

}  // namespace plimo::fx::scripting::api::reactive_textures_module
