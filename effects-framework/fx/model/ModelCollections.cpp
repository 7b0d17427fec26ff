/*
 * Builds the script-visible classes for the model's lists, so that scripts can count, read and
 * append elements through the reflection layer. registerCollectionClass turns a runtime class id
 * into one template instantiation, and collectionClass starts every such class with its name, its
 * factory and "size". The keyed, value, string and surface variants then add "getItemAt" and
 * "add", which differ in whether an element is shared, copied or handed out as a plain value. The
 * methods get their list as an untyped receiver, so the C++ list type and the ids passed to a
 * template must belong together.
 */
#include "effects-framework/fx/model/ModelCollections.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/MethodBinding.h"
#include "effects-framework/fx/model/ModelCreators.h"

namespace plimo::fx::model {

namespace {

namespace reflection = scripting::reflection;
using reflection::ClassBuilder;
using reflection::MethodFunc;
using reflection::ReflectedObj;
using reflection::ReflectionError;
using reflection::TypeSystemBuilder;

// Reduces the pointer to the condition that the reflection helper takes. The lambdas written out
// below call it before they cast and dereference the receiver.
void checkReceiver(void* receiver) { reflection::checkReceiver(receiver != nullptr); }

// The index argument of getItemAt: exactly one 64-bit integer, inside the collection.
std::size_t itemIndex(const std::vector<Value>& arguments, std::size_t size) {
  // The count is tested first because reading arguments[0] of an empty vector would be undefined.
  // A number held as another alternative of Value is refused, not converted.
  if (arguments.size() != 1 || !std::holds_alternative<long long>(arguments[0])) {
    throw ReflectionError("Unexpected arguments to getItemAt, expecting (index)");
  }
  const long long index = std::get<long long>(arguments[0]);
  // With three elements, 0 to 2 pass while 3 and -1 throw; an empty list refuses every index.
  // Negative values are caught before the cast, so the size comparison works on unsigned numbers.
  if (index < 0 || static_cast<unsigned long long>(index) >= size) {
    throw ReflectionError("Index out of range");
  }
  return static_cast<std::size_t>(index);
}

template <typename T>
ReflectedObj wrapElement(const TypeSystemPtr& typeSystem, const T& element) {
  return wrapModelObject(typeSystem, element);
}

// A Sound is wrapped under a fixed class id instead of going through wrapModelObject. The
// reference points at the list's own object, not at a copy, and the const_cast is needed because
// wrapElement receives its element as const. The specialization has to stand before
// registerKeyed<Sound> is instantiated.
template <>
ReflectedObj wrapElement<Sound>(const TypeSystemPtr& typeSystem, const Sound& sound) {
  return ReflectedObj(typeSystem, ids::kSound, const_cast<Sound*>(&sound), nullptr, nullptr,
                      &moveOut<Sound>);
}

// Supplies the noun for the duplicate warning. Among the element ids that registerKeyed is used
// with, only the planar object reaches the default, so a new keyed collection needs its own case
// or its warnings will speak of planar objects.
const char* elementKindName(ClassId elementId) {
  switch (elementId) {
    case ids::kTextureBase:
      return "texture";
    case ids::kMaterialBase:
      return "material";
    case ids::kPrefabBase:
      return "prefab";
    case ids::kSceneObjectBase:
      return "scene object";
    case ids::kLayer:
      return "layer";
    case ids::kSound:
      return "sound";
    case ids::kFontBase:
      return "font";
    default:
      return "planar object";
  }
}

template <typename L>
long long countOf(void* receiver) {
  return static_cast<long long>(static_cast<L*>(receiver)->size());
}

// Surfaces is an object that keeps its elements in a member, so the count comes from there and not
// from the receiver itself.
template <>
long long countOf<Surfaces>(void* receiver) {
  return static_cast<long long>(static_cast<Surfaces*>(receiver)->children.size());
}

// The class with its first method, "size".
template <typename L, ClassId CollectionId>
ClassBuilder collectionClass(TypeSystemBuilder& builder) {
  // The name is derived from the collection id alone, so distinct classes need ids with distinct
  // texts.
  const std::string name = "container_" + classIdText(CollectionId);
  ClassBuilder classBuilder(builder, name, CollectionId, 0, &createObject<L, CollectionId>);
  reflection::method("size", reflection::sizeMethod(&countOf<L>))(classBuilder);
  return classBuilder;
}

// A keyed collection: "add" takes each object out of its reference and keeps the first of two
// equal identifiers (or non-empty names); "getItemAt" gives a view under the element's own
// class.
template <typename T, ClassId CollectionId, ClassId ElementId>
void registerKeyed(TypeSystemBuilder& builder, platform::ILogger* logger) {
  using L = ModelCollection<T>;
  ClassBuilder classBuilder = collectionClass<L, CollectionId>(builder);
  reflection::method("getItemAt", [](const TypeSystemPtr& typeSystem, void* receiver,
                                     const std::vector<Value>& arguments) {
    checkReceiver(receiver);
    L& list = *static_cast<L*>(receiver);
    // itemIndex runs before the access, so a bad index surfaces as a ReflectionError and not as
    // the container's own exception.
    const auto& element = list.at(itemIndex(arguments, list.size()));
    return Value(reflection::shareReflectedObj(wrapElement<T>(typeSystem, *element)));
  })(classBuilder);
  reflection::method("add", [logger](const TypeSystemPtr& typeSystem, void* receiver,
                                     const std::vector<Value>& arguments) {
    checkReceiver(receiver);
    L& list = *static_cast<L*>(receiver);
    // Arguments are handled one by one without rollback: if the third one throws, the first two
    // stay in the list.
    for (const Value& argument : arguments) {
      // The object is taken out of its reference before the duplicate test, so a refused element
      // is not handed back; it is released here unless something else shares it.
      std::shared_ptr<T> element = reflection::takeNativeObject<T>(typeSystem, argument, ElementId);
      // The insertion must stay on the left of &&, since with the logger test first nothing would
      // be added when no logger is given. The pointer is passed as a copy, which keeps `element`
      // usable for the message. Identifier and name are compared separately: an element with
      // identifier "b" and name "wood" is refused if one with identifier "a" and name "wood" is
      // held, while one with both fields empty is always appended.
      if (list.insertUnique(element) != nullptr && logger != nullptr) {
        logger->log(platform::LogLevel::Warning,
                    "Ignoring %s with identifier \"%s\" and name \"%s\": the list holds one "
                    "of that identifier or name already",
                    elementKindName(ElementId), element->identifier.c_str(), element->name.c_str());
      }
    }
    return Value(nullptr);
  })(classBuilder);
}

// A list of plain values: "add" copies each element in; "getItemAt" gives an owning copy.
template <typename E, ClassId CollectionId, ClassId ElementId>
void registerValueList(TypeSystemBuilder& builder) {
  using L = std::vector<E>;
  ClassBuilder classBuilder = collectionClass<L, CollectionId>(builder);
  reflection::method("getItemAt", [](const TypeSystemPtr& typeSystem, void* receiver,
                                     const std::vector<Value>& arguments) {
    checkReceiver(receiver);
    L& list = *static_cast<L*>(receiver);
    // operator[] does no bounds check of its own, so itemIndex is what keeps this access inside
    // the vector.
    const E& element = list[itemIndex(arguments, list.size())];
    // Because the caller owns a copy, changing it leaves the list as it was, and a later "add"
    // that reallocates the vector cannot invalidate it.
    return Value(reflection::shareReflectedObj(
        ownedObject(typeSystem, ElementId, std::make_unique<E>(element))));
  })(classBuilder);
  // The explicit L& return type matters: a deduced one would drop the reference, and the elements
  // would be appended to a temporary copy of the list.
  reflection::method("add", reflection::addValueMethod<E>(
                                [](void* receiver) -> L& { return *static_cast<L*>(receiver); },
                                [](const TypeSystemPtr& typeSystem, const Value& argument) {
                                  return reflection::copyReferencedObject<E>(typeSystem, argument,
                                                                             ElementId);
                                }))(classBuilder);
}

// Strings travel directly as a Value, so unlike the other value lists this one needs no element
// class id and no wrapper object.
void registerStringList(TypeSystemBuilder& builder) {
  using L = std::vector<std::string>;
  ClassBuilder classBuilder = collectionClass<L, ids::kStringList>(builder);
  reflection::method("getItemAt",
                     [](const TypeSystemPtr&, void* receiver, const std::vector<Value>& arguments) {
                       checkReceiver(receiver);
                       L& list = *static_cast<L*>(receiver);
                       return Value(list[itemIndex(arguments, list.size())]);
                     })(classBuilder);
  reflection::method("add", reflection::addValueMethod<std::string>(
                                [](void* receiver) -> L& { return *static_cast<L*>(receiver); },
                                [](const TypeSystemPtr&, const Value& argument) {
                                  return reflection::toStdString(argument);
                                }))(classBuilder);
}

// The surfaces of a "surfaces" object, each owned by the list.
void registerSurfaceList(TypeSystemBuilder& builder) {
  using L = Surfaces;
  ClassBuilder classBuilder = collectionClass<L, ids::kSurfaceList>(builder);
  reflection::method("getItemAt", [](const TypeSystemPtr& typeSystem, void* receiver,
                                     const std::vector<Value>& arguments) {
    checkReceiver(receiver);
    L& list = *static_cast<L*>(receiver);
    const auto& surface = list.children[itemIndex(arguments, list.children.size())].get();
    // An entry may be null; it still counts in "size", and it is returned as a null value because
    // the copy below would dereference it.
    if (surface == nullptr) return Value(nullptr);
    return Value(reflection::shareReflectedObj(
        ownedObject(typeSystem, ids::kSurface, std::make_unique<Surface>(*surface))));
  })(classBuilder);
  reflection::method("add", [](const TypeSystemPtr& typeSystem, void* receiver,
                               const std::vector<Value>& arguments) {
    checkReceiver(receiver);
    L& list = *static_cast<L*>(receiver);
    for (const Value& argument : arguments) {
      // The new Surface is allocated from the script's object, so the list's entry and the
      // argument are separate objects afterwards. No duplicate test is made: adding the same
      // surface twice gives two entries.
      auto surface = std::make_unique<Surface>(
          reflection::copyReferencedObject<Surface>(typeSystem, argument, ids::kSurface));
      list.children.emplace_back(std::move(surface));
    }
    return Value(nullptr);
  })(classBuilder);
}

}  // namespace

void registerCollectionClass(TypeSystemBuilder& builder, ClassId collectionId,
                             platform::ILogger* logger) {
  // Several owners can ask for the same collection class, and the later requests end here. The
  // logger of the first registration therefore stays in use for that class, and an id the builder
  // already holds returns quietly even if the switch has no case for it.
  if (builder.classes.count(collectionId) != 0) return;
  // Template arguments must be compile-time constants, hence one case per id. Each case ties
  // together the element type, the collection id and the element id; a mismatch could compile and
  // then cast receivers to the wrong type.
  switch (collectionId) {
    case ids::kTextureList:
      return registerKeyed<TextureBase, ids::kTextureList, ids::kTextureBase>(builder, logger);
    case ids::kMaterialList:
      return registerKeyed<MaterialBase, ids::kMaterialList, ids::kMaterialBase>(builder, logger);
    case ids::kPrefabList:
      return registerKeyed<PrefabBase, ids::kPrefabList, ids::kPrefabBase>(builder, logger);
    case ids::kSceneObjectList:
      return registerKeyed<SceneObjectBase, ids::kSceneObjectList, ids::kSceneObjectBase>(builder,
                                                                                          logger);
    case ids::kLayerList:
      return registerKeyed<Layer, ids::kLayerList, ids::kLayer>(builder, logger);
    case ids::kSoundList:
      return registerKeyed<Sound, ids::kSoundList, ids::kSound>(builder, logger);
    case ids::kFontList:
      return registerKeyed<FontBase, ids::kFontList, ids::kFontBase>(builder, logger);
    case ids::kPlanarObjectList:
      return registerKeyed<PlanarObject, ids::kPlanarObjectList, ids::kPlanarObject>(builder,
                                                                                     logger);
    // From here on the lists accept duplicates, so they have nothing to report and take no logger.
    case ids::kPassBufferList:
      return registerValueList<PassBuffer, ids::kPassBufferList, ids::kPassBuffer>(builder);
    case ids::kShaderParameterList:
      return registerValueList<ShaderParameter, ids::kShaderParameterList, ids::kShaderParameter>(
          builder);
    case ids::kAudioTransformList:
      return registerValueList<AudioTransform, ids::kAudioTransformList, ids::kAudioTransform>(
          builder);
    case ids::kAudioTransformParameterList:
      return registerValueList<AudioTransformParameter, ids::kAudioTransformParameterList,
                               ids::kAudioTransformParameter>(builder);
    case ids::kStringList:
      return registerStringList(builder);
    case ids::kSurfaceList:
      return registerSurfaceList(builder);
    default:
      throw std::invalid_argument("No collection class " + classIdText(collectionId));
  }
}

}  // namespace plimo::fx::model
