// The top of an effect document: the document, its six asset lists, the scene root, the
// scene-object base, layers, prefabs, sounds, the script record, transforms and visibilities.
#include "effects-framework/fx/model/RegistrationGroups.h"

namespace plimo::fx::model::registration {

// No logger parameter, since nothing here is a collection: the document's lists are objects with
// classes of their own.
void registerDocument(TypeSystemBuilder& builder) {
  using D = Document;
  ClassBuilder c = concreteClass<D, ids::kDocument>(builder, "document");
  addProperty<D>(c, "cameraIdentifier", &D::cameraIdentifier);
  // The two limits are registered independently; nothing here keeps the minimum at or below the
  // maximum.
  addProperty<D>(c, "minimumSupportedNumberOfFaces", &D::minimumSupportedNumberOfFaces);
  addProperty<D>(c, "maximumSupportedNumberOfFaces", &D::maximumSupportedNumberOfFaces);
  addProperty<D>(c, "useFaceDistortionProcessor", &D::useFaceDistortionProcessor);
  addProperty<D>(c, "cameraNear", &D::cameraNear);
  addProperty<D>(c, "cameraFar", &D::cameraFar);
  // The six lists go in as plain properties because each is registered as a class that is itself a
  // collection, in registerListsAndScene. Adding a seventh list takes a property here and a class
  // there.
  addProperty<D>(c, "prefabs", &D::prefabs);
  addProperty<D>(c, "textures", &D::textures);
  addProperty<D>(c, "materials", &D::materials);
  addProperty<D>(c, "layers", &D::layers);
  addProperty<D>(c, "sounds", &D::sounds);
  addProperty<D>(c, "fonts", &D::fonts);
  addProperty<D>(c, "scene", &D::scene);
  addProperty<D>(c, "script", &D::script);
  addProperty<D>(c, "preprocessor", &D::preprocessor);
  addProperty<D>(c, "postprocessor", &D::postprocessor);
}

namespace {

// "visibility", "transform" and "children" of the scene root and of every scene object: the
// same definitions over the members of the scene-object base.
void addSceneMembers(ClassBuilder& c, platform::ILogger* logger) {
  using B = SceneObjectBase;
  // Pointers to members of SceneObjectBase are added to whichever builder is passed in, so c must
  // describe a class whose objects start with a SceneObjectBase.
  addProperty<B>(c, "visibility", &B::visibility);
  addProperty<B>(c, "transform", &B::transform);
  // Called for the scene root and for the scene-object base, so both use one list id and a child
  // list looks the same at any depth of the tree.
  addCollection<B>(c, "children", &B::children, ids::kSceneObjectList, logger);
}

}  // namespace

// Classes are identified by id, which lets a list class be registered ahead of its elements:
// "layers", for example, comes before "layer".
void registerListsAndScene(TypeSystemBuilder& builder, platform::ILogger* logger) {
  {
    ClassBuilder c = concreteClass<Textures, ids::kTextures>(builder, "textures");
    // A self collection has no property name: the Textures object is the list. A script therefore
    // reaches the elements through the document's "textures" directly, with no member in between.
    addSelfCollection<Textures>(c, ids::kTextureList, logger);
  }
  {
    ClassBuilder c = concreteClass<Materials, ids::kMaterials>(builder, "materials");
    addSelfCollection<Materials>(c, ids::kMaterialList, logger);
  }
  {
    ClassBuilder c = concreteClass<Prefabs, ids::kPrefabs>(builder, "prefabs");
    addSelfCollection<Prefabs>(c, ids::kPrefabList, logger);
  }
  {
    // The scene root carries a scene object's members, but only these three are reflected and
    // it is no "sceneObjectBase" to the type system.
    ClassBuilder c = concreteClass<Scene, ids::kScene>(builder, "scene");
    // The builder is for Scene, yet the helper works on SceneObjectBase; the properties reach a
    // scene through its base part. "identifier", "name" and "hidden" are left out on purpose of
    // the helper and are added just for "sceneObjectBase".
    addSceneMembers(c, logger);
  }
  {
    ClassBuilder c = concreteClass<Layers, ids::kLayers>(builder, "layers");
    addSelfCollection<Layers>(c, ids::kLayerList, logger);
  }
  {
    using P = PrefabBase;
    ClassBuilder c = abstractClass(builder, "prefabBase", ids::kPrefabBase);
    addProperty<P>(c, "identifier", &P::identifier);
    addProperty<P>(c, "name", &P::name);
  }
  {
    ClassBuilder c = concreteClass<Sounds, ids::kSounds>(builder, "sounds");
    addSelfCollection<Sounds>(c, ids::kSoundList, logger);
  }
  {
    ClassBuilder c = concreteClass<Fonts, ids::kFonts>(builder, "fonts");
    addSelfCollection<Fonts>(c, ids::kFontList, logger);
  }
  {
    // "fileName" is registered separately for both prefabs, since it is a member of each concrete
    // class and not of PrefabBase.
    ClassBuilder c = concreteClass<ObjPrefab, ids::kObjPrefab>(builder, "obj", ids::kPrefabBase);
    addProperty<ObjPrefab>(c, "fileName", &ObjPrefab::fileName);
  }
  {
    ClassBuilder c = concreteClass<GltfPrefab, ids::kGltfPrefab>(builder, "gltf", ids::kPrefabBase);
    addProperty<GltfPrefab>(c, "fileName", &GltfPrefab::fileName);
  }
  {
    using L = Layer;
    // Layers and sounds have no base class in the type system, so each registers its own
    // "identifier" and "name".
    ClassBuilder c = concreteClass<L, ids::kLayer>(builder, "layer");
    addProperty<L>(c, "identifier", &L::identifier);
    addProperty<L>(c, "name", &L::name);
    addProperty<L>(c, "hidden", &L::hidden);
    addProperty<L>(c, "readDepth", &L::readDepth);
    addProperty<L>(c, "writeDepth", &L::writeDepth);
    addProperty<L>(c, "renderingOrder", &L::renderingOrder);
    // Uses Layer's own CullMode, a different C++ type from that of the materials.
    addProperty<L>(c, "cullMode", &L::cullMode);
    addProperty<L>(c, "doubleSided", &L::doubleSided);
  }
  {
    using S = Sound;
    ClassBuilder c = concreteClass<S, ids::kSound>(builder, "sound");
    addProperty<S>(c, "identifier", &S::identifier);
    addProperty<S>(c, "name", &S::name);
    addProperty<S>(c, "fileName", &S::fileName);
  }
}

// The abstract base has to carry everything common to scene objects, because classes naming
// kSceneObjectBase as parent get these properties from it.
void registerSceneObjectBase(TypeSystemBuilder& builder, platform::ILogger* logger) {
  {
    using B = SceneObjectBase;
    ClassBuilder c = abstractClass(builder, "sceneObjectBase", ids::kSceneObjectBase);
    addProperty<B>(c, "identifier", &B::identifier);
    addProperty<B>(c, "name", &B::name);
    addProperty<B>(c, "hidden", &B::hidden);
    // Spelled with an underscore, whereas a layer has "renderingOrder". The two words are not
    // interchangeable, so keep each as it is.
    addProperty<B>(c, "rendering_order", &B::rendering_order);
    addProperty<B>(c, "layerIdentifier", &B::layerIdentifier);
    addSceneMembers(c, logger);
  }
  // The plain scene object adds nothing to the base, but needs a concrete class of its own so that
  // it can be created and so that kSceneObject, the id its visitor assigns, is known.
  concreteClass<SceneObject, ids::kSceneObject>(builder, "sceneObject", ids::kSceneObjectBase);
}

// Nine flat values, three each for position, scale and rotation, with no nested vector class.
void registerTransform(TypeSystemBuilder& builder) {
  using T = Transform;
  ClassBuilder c = concreteClass<T, ids::kTransform>(builder, "transform");
  // The position axes are upper case, unlike the "x" and "y" of a sub-texture; lookups by name
  // depend on the difference.
  addProperty<T>(c, "X", &T::X);
  addProperty<T>(c, "Y", &T::Y);
  addProperty<T>(c, "Z", &T::Z);
  addProperty<T>(c, "scaleX", &T::scaleX);
  addProperty<T>(c, "scaleY", &T::scaleY);
  addProperty<T>(c, "scaleZ", &T::scaleZ);
  addProperty<T>(c, "rotationX", &T::rotationX);
  addProperty<T>(c, "rotationY", &T::rotationY);
  addProperty<T>(c, "rotationZ", &T::rotationZ);
}

// Two small records without a base class, grouped into one step; neither refers to the other.
void registerScriptAndVisibility(TypeSystemBuilder& builder) {
  {
    ClassBuilder c = concreteClass<Script, ids::kScript>(builder, "script");
    addProperty<Script>(c, "fileName", &Script::fileName);
    addProperty<Script>(c, "needsFaceTracker", &Script::needsFaceTracker);
  }
  {
    using V = Visibility;
    ClassBuilder c = concreteClass<V, ids::kVisibility>(builder, "visibility");
    // Three independent flags rather than one enumeration, so several can be set together and
    // nothing here rules out a combination.
    addProperty<V>(c, "cameraUnspecified", &V::cameraUnspecified);
    addProperty<V>(c, "frontCamera", &V::frontCamera);
    addProperty<V>(c, "backCamera", &V::backCamera);
  }
}

}  // namespace plimo::fx::model::registration
