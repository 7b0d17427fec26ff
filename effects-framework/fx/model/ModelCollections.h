// The collection classes of the model type system ("container_ClassId[N]"), one per collection
// type, each with "size", "getItemAt" and "add", and the properties through which an owner hands
// out a collection: a view of the member, assigned by copy. Keyed collections (textures,
// materials, prefabs, scene objects, layers, sounds, fonts, planar objects) hold shared model
// objects and take each added object over; value lists hold copies.
#pragma once

#include <type_traits>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model {

// Registers the collection class `collectionId` unless the builder holds it already. A refused
// duplicate element of a keyed collection is logged at warning level to `logger` when given.
// Requires: `collectionId` is one of the fourteen collection ids; the logger outlives the type
// system.
FXENGINE_EXPORT void registerCollectionClass(scripting::reflection::TypeSystemBuilder& builder,
                                             ClassId collectionId, platform::ILogger* logger);

// A collection-valued property over `member` of C (declared in C or in its base B): the getter
// gives a view of the member as the collection class, the setter replaces the content with a
// copy of the given collection (shared elements stay shared, values are copied).
template <typename C, typename B, typename L>
void addCollectionProperty(scripting::reflection::ClassBuilder& builder, const char* name,
                           L B::*declared, ClassId collectionId) {
  static_assert(std::is_base_of_v<B, C>, "the member must belong to the registered class");
  L C::*member = declared;
  auto getter = [member, collectionId](const TypeSystemPtr& typeSystem, void* object) -> Value {
    return memberView(typeSystem, collectionId, static_cast<C*>(object)->*member);
  };
  auto setter = [member, collectionId](const TypeSystemPtr& typeSystem, void* object, Value value) {
    L copy = *static_cast<const L*>(
        scripting::reflection::detail::toNativeObject(typeSystem, value, collectionId));
    static_cast<C*>(object)->*member = std::move(copy);
  };
  scripting::reflection::PropertyDef(name, getter, setter, memberOffset(member), collectionId)
      .addTo(builder);
}

// The "children" of a list class, whose native object is the list itself.
template <typename L>
void addSelfCollectionProperty(scripting::reflection::ClassBuilder& builder, const char* name,
                               ClassId collectionId) {
  auto getter = [collectionId](const TypeSystemPtr& typeSystem, void* object) -> Value {
    return memberView(typeSystem, collectionId, *static_cast<L*>(object));
  };
  auto setter = [collectionId](const TypeSystemPtr& typeSystem, void* object, Value value) {
    L copy = *static_cast<const L*>(
        scripting::reflection::detail::toNativeObject(typeSystem, value, collectionId));
    *static_cast<L*>(object) = std::move(copy);
  };
  scripting::reflection::PropertyDef(name, getter, setter, 0, collectionId).addTo(builder);
}

// Registers the collection class on first need, then adds the property.
template <typename C, typename B, typename L>
void addCollection(scripting::reflection::ClassBuilder& builder, const char* name, L B::*member,
                   ClassId collectionId, platform::ILogger* logger) {
  registerCollectionClass(builder.typeSystemBuilder(), collectionId, logger);
  addCollectionProperty<C>(builder, name, member, collectionId);
}

template <typename L>
void addSelfCollection(scripting::reflection::ClassBuilder& builder, ClassId collectionId,
                       platform::ILogger* logger) {
  registerCollectionClass(builder.typeSystemBuilder(), collectionId, logger);
  addSelfCollectionProperty<L>(builder, "children", collectionId);
}

}  // namespace plimo::fx::model
