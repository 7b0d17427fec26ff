// Reflected model objects: wrapModelObject names a model object's concrete class (found through
// its family visitor) so scripts see the right properties although the caller holds only the
// family base; the move-out functions and deleters let the type system take over or destroy a
// model object without knowing its type.
#pragma once

#include <memory>
#include <utility>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/ReflectedObject.h"
#include "effects-framework/fx/model/Model.h"

namespace plimo::fx::model {

// A new heap T move-constructed from the object (the source stays a valid, emptied T). Model
// objects are passed by the address of their concrete class, whose family base sits at offset
// zero, so the same address serves as the base; classes of two bases name the family base first
// (WrapModelObject.TheFamilyBaseOfAClassOfTwoBasesSitsAtItsStart checks each).
template <typename T>
void* moveOut(void* object) {
  return new T(std::move(*static_cast<T*>(object)));
}

// An image texture's base has no move of its own: identifier and name are copied, the file
// name is moved.
template <>
inline void* moveOut<ImageTexture>(void* object) {
  auto& source = *static_cast<ImageTexture*>(object);
  auto* moved = new ImageTexture();
  static_cast<TextureBase&>(*moved) = static_cast<const TextureBase&>(source);
  moved->fileName = std::move(source.fileName);
  return moved;
}

// Destroys an owned object; null is ignored.
template <typename T>
void deleteObject(void* object) {
  delete static_cast<T*>(object);
}

// Views (no deleter) of the object under its concrete class; the object's owner keeps it alive.
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const SceneObjectBase& object);
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const TextureBase& object);
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const MaterialBase& object);
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const FontBase& object);
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const PrefabBase& object);
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const Layer& object);
FXENGINE_EXPORT scripting::reflection::ReflectedObj wrapModelObject(
    scripting::reflection::TypeSystemPtr typeSystem, const PlanarObject& object);

}  // namespace plimo::fx::model
