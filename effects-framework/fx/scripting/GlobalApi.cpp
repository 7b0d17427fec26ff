/*
 * Builds the type system through which scripts see the effect document, and sets the globals
 * textures, materials, scene and layers over the document's own parts. installGlobalApi builds the
 * types first, then wraps each part by address, so scripts work on the live document. A changed
 * property reaches its class's change hook with a code, the member's offset, and hooks made by
 * reportTo pass object and code to an IDocumentEvents operation. Transforms take another path: a
 * TransformRef points at its scene object and reports by itself. Hooks and views keep plain
 * pointers, so the document and the listener must outlive their use.
 */
#include "effects-framework/fx/scripting/GlobalApi.h"

#include <initializer_list>
#include <memory>
#include <utility>

#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/ClassIds.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/ModelRegistration.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/fx/model/ReflectedModel.h"
#include "effects-framework/fx/scripting/PropertyTemplates.h"

namespace plimo::fx::scripting::legacy {
namespace {

namespace ids = model::ids;
using model::addProperty;
using model::IDocumentEvents;
using reflection::ClassBuilder;
using reflection::ClassId;
using reflection::TypeSystemBuilder;
using reflection::TypeSystemPtr;
using reflection::Value;

// Change codes are member offsets. Both the "transform" property and TransformRef report this one,
// so a listener gets the same code whether the whole transform or a single field was set.
int32_t transformCode() { return model::memberOffset(&model::SceneObjectBase::transform); }

// A class whose default objects come from the model's own factory.
template <typename T, ClassId Id>
ClassBuilder modelClass(TypeSystemBuilder& builder, const char* name, ClassId parent = 0) {
  return ClassBuilder(builder, name, Id, parent, &model::createObject<T, Id>);
}

// The null factory means that the class makes no default objects; it serves as a parent for
// concrete classes.
ClassBuilder abstractClass(TypeSystemBuilder& builder, const char* name, ClassId id) {
  return ClassBuilder(builder, name, id, 0, nullptr);
}

// The class's change hook hands the object, as its family base, to one listener operation.
template <typename Concrete, typename Family>
void reportTo(ClassBuilder& c, IDocumentEvents* events,
              void (IDocumentEvents::*operation)(const Family&, const int32_t&)) {
  // The object arrives as a void pointer, so it is cast to the concrete class first and only then
  // converted to the family base. A direct cast to the base would skip the address adjustment that
  // a base not at the start of the object needs. The hook captures the listener's address for as
  // long as the type system lives.
  reflection::changeHook([events, operation](void* object, const int& code) {
    (events->*operation)(*static_cast<Concrete*>(object), code);
  })(c);
}

template <typename Concrete>
void reportSceneObject(ClassBuilder& c, IDocumentEvents* events) {
  reportTo<Concrete>(c, events, &IDocumentEvents::onSceneObjectChanged);
}

// Write-only: the referenced object (of class `required` or a subclass) gives its identifier
// to `member`; the class hook reports the member.
template <typename Referenced, typename Model>
void addReference(ClassBuilder& c, const char* name, std::string Model::*member, ClassId required) {
  reflection::asModifier(
      reflection::trackedProperty(name, nullptr,
                                  reflection::referenceSetter<Model, Referenced>(
                                      [member](Model& object, Referenced& referenced) {
                                        // Copies the identifier as it is at this moment. If the
                                        // referenced object's identifier changes later, this
                                        // member does not follow.
                                        object.*member = referenced.identifier;
                                      },
                                      required),
                                  model::memberOffset(member)))(c);
}

template <typename Model>
void addTextureReference(ClassBuilder& c, const char* name, std::string Model::*member) {
  // The base class is what is required, so a sub texture's source, for example, may be an image, a
  // color or another sub texture.
  addReference<model::TextureBase>(c, name, member, ids::kTextureBase);
}

template <typename Model>
void addMaterialReference(ClassBuilder& c, std::string Model::*member) {
  // The property name is fixed, so each class that takes a material offers it to scripts under the
  // same word.
  addReference<model::MaterialBase>(c, "material", member, ids::kMaterialBase);
}

// The lookups, prepared once and shared by every class that offers "getChildByName".
struct Lookups {
  // Serves both scene objects and the scene itself; the other two belong to one collection each.
  reflection::MethodFunc sceneObject;
  reflection::MethodFunc texture;
  reflection::MethodFunc material;
};

template <typename Family>
Value wrapFound(const TypeSystemPtr& typeSystem, void* found) {
  // The pointer must have been made from a Family pointer, as the cast back goes through void.
  // makeLookups keeps to this by pairing each find function with the wrapper of the type it
  // returns.
  return Value(reflection::shareReflectedObj(
      model::wrapModelObject(typeSystem, *static_cast<const Family*>(found))));
}

Lookups makeLookups() {
  // Filled by position, so the order here has to match the fields of Lookups: scene object,
  // texture, material.
  return {reflection::lookupMethod(
              [](void* owner, const std::string& name) -> void* {
                return findChildByName(*static_cast<model::SceneObjectBase*>(owner), name);
              },
              &wrapFound<model::SceneObjectBase>),
          reflection::lookupMethod(
              [](void* owner, const std::string& name) -> void* {
                return findTextureByName(*static_cast<model::Textures*>(owner), name);
              },
              &wrapFound<model::TextureBase>),
          reflection::lookupMethod(
              [](void* owner, const std::string& name) -> void* {
                return findMaterialByName(*static_cast<model::Materials*>(owner), name);
              },
              &wrapFound<model::MaterialBase>)};
}

void registerTextures(TypeSystemBuilder& builder, IDocumentEvents* events) {
  {
    using T = model::TextureBase;
    // The base has no hook of its own. Each concrete texture sets one, because they report to
    // different listener operations.
    ClassBuilder c = abstractClass(builder, "TextureBase", ids::kTextureBase);
    addProperty<T>(c, "identifier", &T::identifier);
    addProperty<T>(c, "name", &T::name);
  }
  {
    using T = model::ImageTexture;
    // Scripts know this class as "Texture". The strings in these functions are the script
    // interface and may differ from the C++ names.
    ClassBuilder c = modelClass<T, ids::kImageTexture>(builder, "Texture", ids::kTextureBase);
    // Image and color textures share the storage operation, while sub and sequence textures each
    // have their own.
    reportTo<T>(c, events, &IDocumentEvents::onStorageTextureChanged);
    addProperty<T>(c, "fileName", &T::fileName);
  }
  {
    using T = model::ColorTexture;
    ClassBuilder c = modelClass<T, ids::kColorTexture>(builder, "ColorTexture", ids::kTextureBase);
    reportTo<T>(c, events, &IDocumentEvents::onStorageTextureChanged);
    addProperty<T>(c, "color", &T::color);
  }
  {
    using T = model::SubTexture;
    ClassBuilder c = modelClass<T, ids::kSubTexture>(builder, "SubTexture", ids::kTextureBase);
    reportTo<T>(c, events, &IDocumentEvents::onSubTextureChanged);
    // Scripts assign a texture object, but what is stored is that texture's identifier. The other
    // properties of this class are plain values.
    addTextureReference(c, "sourceTexture", &T::sourceIdentifier);
    addProperty<T>(c, "x", &T::x);
    addProperty<T>(c, "y", &T::y);
    addProperty<T>(c, "width", &T::width);
    addProperty<T>(c, "height", &T::height);
    addProperty<T>(c, "trimOffsetX", &T::trimOffsetX);
    addProperty<T>(c, "trimOffsetY", &T::trimOffsetY);
    addProperty<T>(c, "trimScaleX", &T::trimScaleX);
    addProperty<T>(c, "trimScaleY", &T::trimScaleY);
  }
  {
    using T = model::SequenceTexture;
    ClassBuilder c =
        modelClass<T, ids::kSequenceTexture>(builder, "SequenceTexture", ids::kTextureBase);
    reportTo<T>(c, events, &IDocumentEvents::onSequenceTextureChanged);
    addProperty<T>(c, "frameRate", &T::frameRate);
    addProperty<T>(c, "startFrameRandom", &T::startFrameRandom);
    addProperty<T>(c, "loop", &T::loop);
  }
}

void registerLayer(TypeSystemBuilder& builder, IDocumentEvents* events) {
  using L = model::Layer;
  ClassBuilder c = modelClass<L, ids::kLayer>(builder, "Layer");
  reportTo<L>(c, events, &IDocumentEvents::onLayerChanged);
  addProperty<L>(c, "identifier", &L::identifier);
  addProperty<L>(c, "name", &L::name);
  // Spelled "readFromDepthBuffer" here but "readsFromDepthBuffer" on materials. Scripts depend on
  // both spellings, so they cannot be made alike without breaking one.
  addProperty<L>(c, "readFromDepthBuffer", &L::readDepth);
  addProperty<L>(c, "writesToDepthBuffer", &L::writeDepth);
  addProperty<L>(c, "doubleSided", &L::doubleSided);
  addProperty<L>(c, "cullMode", &L::cullMode);
  addProperty<L>(c, "renderingOrder", &L::renderingOrder);
}

void registerMaterials(TypeSystemBuilder& builder, IDocumentEvents* events) {
  {
    using M = model::MaterialBase;
    ClassBuilder c = abstractClass(builder, "MaterialBase", ids::kMaterialBase);
    // Registered on the base, so the concrete materials below need not repeat it; they add just
    // what is particular to them.
    addTextureReference(c, "diffuseTexture", &M::diffuseTextureName);
    addProperty<M>(c, "identifier", &M::identifier);
    addProperty<M>(c, "name", &M::name);
    addProperty<M>(c, "readsFromDepthBuffer", &M::readDepth);
    addProperty<M>(c, "writesToDepthBuffer", &M::writeDepth);
    addProperty<M>(c, "doubleSided", &M::doubleSided);
    addProperty<M>(c, "cullMode", &M::cullMode);
    addProperty<M>(c, "transparency", &M::transparency);
  }
  {
    using M = model::DefaultMaterial;
    ClassBuilder c =
        modelClass<M, ids::kDefaultMaterial>(builder, "DefaultMaterial", ids::kMaterialBase);
    reportTo<M>(c, events, &IDocumentEvents::onMaterialChanged);
    addTextureReference(c, "reflectiveTexture", &M::reflectiveTextureName);
    addTextureReference(c, "multiplyTexture", &M::multiplyTextureName);
    addProperty<M>(c, "blendMode", &M::blendMode);
  }
  {
    using M = model::ColorPaintMaterial;
    ClassBuilder c =
        modelClass<M, ids::kColorPaintMaterial>(builder, "ColorPaintMaterial", ids::kMaterialBase);
    reportTo<M>(c, events, &IDocumentEvents::onMaterialChanged);
    addProperty<M>(c, "paintBrightness", &M::paintBrightness);
    addProperty<M>(c, "backgroundInfluence", &M::backgroundInfluence);
  }
  {
    using M = model::BlendedMaterial;
    ClassBuilder c =
        modelClass<M, ids::kBlendedMaterial>(builder, "BlendedMaterial", ids::kMaterialBase);
    reportTo<M>(c, events, &IDocumentEvents::onMaterialChanged);
    // Same property name as on DefaultMaterial but another enum with other numbers: ADD is 1 here
    // and 0 there.
    addProperty<M>(c, "blendMode", &M::blendMode);
  }
}

void registerSceneObjectBase(TypeSystemBuilder& builder, IDocumentEvents* events,
                             const Lookups& lookups) {
  using B = model::SceneObjectBase;
  ClassBuilder c = abstractClass(builder, "SceneObjectBase", ids::kSceneObjectBase);
  addProperty<B>(c, "identifier", &B::identifier);
  addProperty<B>(c, "name", &B::name);
  addProperty<B>(c, "hidden", &B::hidden);
  // Read: a live view of this object's transform; write: the given view's nine values.
  reflection::asModifier(reflection::trackedProperty(
      "transform", transformRefGetter([events](void* object) {
        // The view keeps the address of the scene object, not a copy of the transform. Setting x
        // through it therefore changes the object at once, and the view is usable only while the
        // object exists.
        return TransformRef{static_cast<B*>(object), events};
      }),
      reflection::referenceSetter<B, TransformRef>(
          [](B& object, TransformRef& source) { object.transform = source.object->transform; },
          kTransformRefClass),
      transformCode()))(c);
  addProperty<B>(c, "renderingOrder", &B::rendering_order);
  addProperty<B>(c, "layerIdentifier", &B::layerIdentifier);
  // Placed on the base, so classes with this parent need no entry of their own.
  reflection::method("getChildByName", lookups.sceneObject)(c);
}

void registerPlanar(TypeSystemBuilder& builder) {
  {
    using D = model::Dimen;
    // Neither Dimen nor Transform2d gets a change hook here. The hook for planar content sits on
    // PlanarObject, which reports its own properties.
    ClassBuilder c = modelClass<D, ids::kDimen>(builder, "Dimen");
    addProperty<D>(c, "value", &D::value);
    addProperty<D>(c, "unit", &D::unit);
  }
  {
    using T = model::Transform2d;
    ClassBuilder c = modelClass<T, ids::kTransform2d>(builder, "Transform2d");
    addProperty<T>(c, "x", &T::X);
    addProperty<T>(c, "y", &T::Y);
    addProperty<T>(c, "scaleX", &T::scaleX);
    addProperty<T>(c, "scaleY", &T::scaleY);
    addProperty<T>(c, "rotation", &T::rotation);
  }
  {
    using P = model::PlanarObject;
    ClassBuilder c = abstractClass(builder, "PlanarObject", ids::kPlanarObject);
    // Planar objects have listeners of their own in place of the document events.
    reflection::changeHook([](void* object, const int& code) {
      // One hook on the base covers the family, with no listener operation involved. That is why
      // registerPlanar takes no events argument.
      static_cast<P*>(object)->attachments.propertyChanged.emit(code);
    })(c);
    addProperty<P>(c, "identifier", &P::identifier);
    addProperty<P>(c, "name", &P::name);
    addProperty<P>(c, "width", &P::width);
    addProperty<P>(c, "height", &P::height);
    addProperty<P>(c, "horizontalAlignment", &P::horizontalAlignment);
    addProperty<P>(c, "verticalAlignment", &P::verticalAlignment);
    addProperty<P>(c, "marginStart", &P::marginStart);
    addProperty<P>(c, "marginEnd", &P::marginEnd);
    addProperty<P>(c, "marginTop", &P::marginTop);
    addProperty<P>(c, "marginBottom", &P::marginBottom);
    addProperty<P>(c, "transform", &P::transform);
  }
  {
    using I = model::PlanarImage;
    // The script name is the lower-case "image", unlike the other class names.
    ClassBuilder c = modelClass<I, ids::kPlanarImage>(builder, "image", ids::kPlanarObject);
    // A planar image is not a scene object, so this is its own identifier member and not the one
    // of SceneObjectBase.
    addMaterialReference(c, &I::materialIdentifier);
  }
}

void registerPlanes(TypeSystemBuilder& builder, IDocumentEvents* events) {
  using B = model::SceneObjectBase;
  {
    using S = model::ScreenPlane;
    ClassBuilder c =
        modelClass<S, ids::kScreenPlane>(builder, "ScreenPlane", ids::kSceneObjectBase);
    reportSceneObject<S>(c, events);
    // The member lives in SceneObjectBase, but the property is added class by class. Screen
    // planes, planes, high-poly faces and particle systems offer "material"; meshes, joints and
    // skeletons do not.
    addMaterialReference(c, &B::materialIdentifier);
    addProperty<S>(c, "textureWidth", &S::textureWidth);
    addProperty<S>(c, "textureHeight", &S::textureHeight);
  }
  {
    using P = model::Plane;
    ClassBuilder c = modelClass<P, ids::kPlane>(builder, "Plane", ids::kSceneObjectBase);
    reportSceneObject<P>(c, events);
    addMaterialReference(c, &B::materialIdentifier);
    addProperty<P>(c, "verticalSpacing", &P::verticalSpacing);
    addProperty<P>(c, "horizontalSpacing", &P::horizontalSpacing);
    addProperty<P>(c, "textureWidth", &P::textureWidth);
    addProperty<P>(c, "textureHeight", &P::textureHeight);
  }
}

void registerSceneContent(TypeSystemBuilder& builder, IDocumentEvents* events) {
  const ClassId base = ids::kSceneObjectBase;
  {
    // Mesh, Joint and Skeleton add no properties. They are registered so that their objects have a
    // class with a factory, the common parent and a hook that casts to the right concrete type.
    ClassBuilder c = modelClass<model::Mesh, ids::kMesh>(builder, "Mesh", base);
    reportSceneObject<model::Mesh>(c, events);
  }
  {
    ClassBuilder c = modelClass<model::Joint, ids::kJoint>(builder, "Joint", base);
    reportSceneObject<model::Joint>(c, events);
  }
  {
    ClassBuilder c = modelClass<model::Skeleton, ids::kSkeleton>(builder, "Skeleton", base);
    reportSceneObject<model::Skeleton>(c, events);
  }
  {
    using F = model::FaceTracker;
    ClassBuilder c = modelClass<F, ids::kFaceTracker>(builder, "Facetracker", base);
    reportSceneObject<F>(c, events);
    addProperty<F>(c, "faceId", &F::faceId);
  }
  {
    using C = model::Camera;
    ClassBuilder c = modelClass<C, ids::kCamera>(builder, "Camera", base);
    reportSceneObject<C>(c, events);
    // The values come from the "UpdateSource" enum, which registerEnums places inside this class:
    // GYRO is 0 and WORLD_TRACKER is 1.
    addProperty<C>(c, "updateSource", &C::updateSource);
  }
}

void registerScene(TypeSystemBuilder& builder, const Lookups& lookups) {
  // Registered without SceneObjectBase as its parent, so scripts see just the two members added
  // here. A scene has no "transform" or "name" for them, although the C++ type shares the base's
  // hidden member.
  ClassBuilder c = modelClass<model::Scene, ids::kScene>(builder, "Scene");
  addProperty<model::Scene>(c, "hidden", &model::SceneObjectBase::hidden);
  reflection::method("getChildByName", lookups.sceneObject)(c);
}

void registerTransform(TypeSystemBuilder& builder) {
  using model::Transform;
  // Holds pointers to member functions, as each field has its own instance of the TransformRef
  // templates and so its own getter and setter.
  struct Field {
    const char* name;
    double (TransformRef::*get)() const;
    void (TransformRef::*set)(double);
  };
  // Nine rows, one per transform field. A new field needs a row here, and its setter then reports
  // under the common transform code.
  static constexpr Field kFields[] = {
      {"x", &TransformRef::get<&Transform::X>, &TransformRef::set<&Transform::X>},
      {"y", &TransformRef::get<&Transform::Y>, &TransformRef::set<&Transform::Y>},
      {"z", &TransformRef::get<&Transform::Z>, &TransformRef::set<&Transform::Z>},
      {"scaleX", &TransformRef::get<&Transform::scaleX>, &TransformRef::set<&Transform::scaleX>},
      {"scaleY", &TransformRef::get<&Transform::scaleY>, &TransformRef::set<&Transform::scaleY>},
      {"scaleZ", &TransformRef::get<&Transform::scaleZ>, &TransformRef::set<&Transform::scaleZ>},
      {"rotationX", &TransformRef::get<&Transform::rotationX>,
       &TransformRef::set<&Transform::rotationX>},
      {"rotationY", &TransformRef::get<&Transform::rotationY>,
       &TransformRef::set<&Transform::rotationY>},
      {"rotationZ", &TransformRef::get<&Transform::rotationZ>,
       &TransformRef::set<&Transform::rotationZ>},
  };
  // No hook: the setters report by themselves.
  ClassBuilder c(builder, "Transform", kTransformRefClass, 0, nullptr);
  for (const Field& field : kFields) {
    // A plain property definition takes no change code, in contrast to the tracked properties used
    // for model classes.
    reflection::asModifier(reflection::PropertyDef(field.name,
                                                   reflection::memberFunctionGetter(field.get),
                                                   reflection::memberFunctionSetter(field.set)))(c);
  }
}

void registerParticles(TypeSystemBuilder& builder, IDocumentEvents* events) {
  {
    // Particle configs and systems use factories of their own in place of the createObject
    // template that modelClass supplies.
    ClassBuilder c(builder, "SceneParticleEmitterConfig", ids::kSceneParticleEmitterConfig, 0,
                   &model::createParticleEmitterConfig);
    model::addParticleEmitterConfigProperties(c);
  }
  {
    using P = model::ParticleSystem;
    ClassBuilder c(builder, "ParticleSystem", ids::kParticleSystem, ids::kSceneObjectBase,
                   &model::createParticleSystem);
    reportSceneObject<P>(c, events);
    addMaterialReference(c, &model::SceneObjectBase::materialIdentifier);
    // The config is an object in itself, with its class registered just above.
    addProperty<P>(c, "config", &P::config);
    addProperty<P>(c, "billboarding", &P::billboarding);
    addProperty<P>(c, "opticalFlowSensitivity", &P::opticalFlowSensitivity);
  }
}

void registerCollections(TypeSystemBuilder& builder, const Lookups& lookups) {
  {
    // The collections expose no properties here; scripts reach a texture or material by its name
    // through the method.
    ClassBuilder c = modelClass<model::Textures, ids::kTextures>(builder, "Textures");
    reflection::method("getChildByName", lookups.texture)(c);
  }
  {
    ClassBuilder c = modelClass<model::Materials, ids::kMaterials>(builder, "Materials");
    reflection::method("getChildByName", lookups.material)(c);
  }
  // Nothing is added to this class, so the builder is not kept. The line is still needed, since
  // the "layers" global is wrapped with this id.
  modelClass<model::Layers, ids::kLayers>(builder, "Layers");
}

struct EnumRow {
  ClassId id;
  // The class that the enum is nested in, or 0 for one that stands by itself.
  ClassId scope;
  const char* name;
  // In the order of their numbers, counted from 0.
  std::initializer_list<const char*> values;
};

void registerEnums(TypeSystemBuilder& builder) {
  // "BlendMode" and "CullMode" each occur twice, and the scope keeps them apart. Inserting or
  // reordering names changes the numbers behind them: MULTIPLY is 2 in both blend enums, but a
  // name put before it would shift it to 3. New names therefore belong at the end.
  const EnumRow rows[] = {
      {ids::kUpdateSource, ids::kCamera, "UpdateSource", {"GYRO", "WORLD_TRACKER"}},
      {ids::kDefaultBlendMode,
       ids::kDefaultMaterial,
       "BlendMode",
       {"ADD", "SUBTRACT", "MULTIPLY", "SCREEN", "REPLACE", "ALPHA"}},
      {ids::kBlendedBlendMode, ids::kBlendedMaterial, "BlendMode", {"NORMAL", "ADD", "MULTIPLY"}},
      {ids::kVerticalAlignment, 0, "VerticalAlignment", {"TOP", "CENTER", "BOTTOM"}},
      {ids::kHorizontalAlignment, 0, "HorizontalAlignment", {"LEFT", "CENTER", "RIGHT"}},
      {ids::kIndicesType, ids::kHighPolyFace, "IndicesType", {"FULL", "WITHOUT_MOUTH"}},
      {ids::kLayerCullMode, ids::kLayer, "CullMode", {"BACK", "FRONT"}},
      {ids::kMaterialCullMode, ids::kMaterialBase, "CullMode", {"BACK", "FRONT"}},
      {ids::kDimenUnit, 0, "Unit", {"PX", "DP", "PERCENT", "LDP"}},
  };
  for (const EnumRow& row : rows) {
    reflection::EnumBuilder enumBuilder(builder, row.id, row.scope,
                                        wemble::Optional<std::string>(row.name));
    // Starts again at 0 for each enum.
    long long value = 0;
    for (const char* name : row.values) enumBuilder.addValue(value++, name);
  }
}

template <typename T>
void* copyOut(void* object) {
  // The new object belongs to whoever asked for the copy.
  return new T(*static_cast<T*>(object));
}

// A view of a document part; taking it out of the script copies it, so the document keeps its
// own.
template <typename T>
void setGlobal(IScriptingContext& context, const TypeSystemPtr& typeSystem, const char* name,
               ClassId id, T& part) {
  // The part is passed by address and remains the document's, so the document must outlive the
  // script object. The function given last is what makes the copy.
  reflection::ReflectedObj object(typeSystem, id, &part, nullptr, nullptr, &copyOut<T>);
  context.getGlobalObject()->setProperty(name, object.moveToScript(context));
}

template <typename T>
T* findByName(const model::ModelCollection<T>& collection, const std::string& name) {
  // Returns the first match in collection order, so with two elements of the same name the later
  // one is not found. Null elements are skipped, and an empty collection gives null. The pointer
  // is borrowed: the collection's shared pointer keeps the element alive.
  for (const std::shared_ptr<T>& element : collection) {
    if (element != nullptr && element->name == name) return element.get();
  }
  return nullptr;
}

}  // namespace

void TransformRef::reportTransform() const {
  // Reports the scene object with the code of its whole transform. A listener learns which object
  // moved, but not which of the nine fields was set.
  events->onSceneObjectChanged(*object, transformCode());
}

reflection::PropertyDef::Getter transformRefGetter(TransformRefMaker maker) {
  // Each read makes a new TransformRef. Two reads of the same object's transform give two script
  // objects, yet both look at the same values, so a change through one is seen through the other.
  return [maker = std::move(maker)](const TypeSystemPtr& typeSystem, void* object) {
    return Value(reflection::shareReflectedObj(model::ownedObject(
        typeSystem, kTransformRefClass, std::make_unique<TransformRef>(maker(object)))));
  };
}

model::SceneObjectBase* findChildByName(const model::SceneObjectBase& parent,
                                        const std::string& name) {
  // Looks at direct children only. With a tree of a containing b containing c, searching a for "c"
  // gives null; a script has to ask for "b" first.
  return findByName(parent.children, name);
}

model::TextureBase* findTextureByName(const model::Textures& textures, const std::string& name) {
  return findByName(textures, name);
}

model::MaterialBase* findMaterialByName(const model::Materials& materials,
                                        const std::string& name) {
  return findByName(materials, name);
}

// The address of events goes into the hooks and the transform views, so the listener must outlive
// the type system and the objects made with it. Parents are registered ahead of their subclasses,
// and a new class should keep to that order. Each class also needs the hook of its family, or its
// changes reach no listener.
reflection::TypeSystemPtr buildTypeSystem(IDocumentEvents& events) {
  TypeSystemBuilder builder;
  // Prepared once and handed to the three functions that register "getChildByName".
  const Lookups lookups = makeLookups();
  model::addVectorClasses(builder);
  registerTextures(builder, &events);
  registerLayer(builder, &events);
  registerMaterials(builder, &events);
  registerSceneObjectBase(builder, &events, lookups);
  {
    using F = model::HighPolyFace;
    // Its "indicesType" takes values of the enum that registerEnums nests in this class: FULL is
    // 0, WITHOUT_MOUTH is 1.
    ClassBuilder c = modelClass<F, ids::kHighPolyFace>(builder, "Facehigh", ids::kSceneObjectBase);
    reportSceneObject<F>(c, &events);
    addMaterialReference(c, &model::SceneObjectBase::materialIdentifier);
    addProperty<F>(c, "indicesType", &F::indicesType);
    addProperty<F>(c, "faceId", &F::faceId);
  }
  {
    ClassBuilder c = modelClass<model::SceneObject, ids::kSceneObject>(builder, "SceneObject",
                                                                       ids::kSceneObjectBase);
    reportSceneObject<model::SceneObject>(c, &events);
  }
  registerPlanar(builder);
  registerPlanes(builder, &events);
  registerSceneContent(builder, &events);
  registerScene(builder, lookups);
  // The scene object class already refers to this one by its id, for the type of its "transform"
  // property.
  registerTransform(builder);
  registerParticles(builder, &events);
  registerCollections(builder, lookups);
  // Last, as several enums name a class registered above as their scope.
  registerEnums(builder);
  return builder.build();
}

void installGlobalApi(IScriptingContext& context, model::Document& document,
                      IDocumentEvents& events) {
  // One type system serves all four globals and the enums, so an object found through one global
  // can be assigned to a property of another, such as a texture to a material.
  const TypeSystemPtr typeSystem = buildTypeSystem(events);
  setGlobal(context, typeSystem, "textures", ids::kTextures, document.textures);
  setGlobal(context, typeSystem, "materials", ids::kMaterials, document.materials);
  setGlobal(context, typeSystem, "scene", ids::kScene, document.scene);
  setGlobal(context, typeSystem, "layers", ids::kLayers, document.layers);
  // Puts the enums on the global object, next to the document parts.
  reflection::exposeEnums(context, *context.getGlobalObject(), typeSystem);
}

}  // namespace plimo::fx::scripting::legacy
