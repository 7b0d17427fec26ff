// Internal to the model registration: the steps of createModelTypeSystem, grouped by the
// families of classes (document and scene graph, assets and shader passes, planar objects and
// layout, scene content), and the enumerations. createModelTypeSystem calls them in the order
// of the class table; each adds its classes with their properties, collection classes on first
// need.
#pragma once

#include "effects-framework/common/reflection/TypeSystem.h"
#include "effects-framework/fx/model/ModelCollections.h"
#include "effects-framework/fx/model/ModelCreators.h"
#include "effects-framework/fx/model/PropertyAccessors.h"
#include "effects-framework/platform/ILogger.h"

namespace plimo::fx::model::registration {

using scripting::reflection::ClassBuilder;
using scripting::reflection::TypeSystemBuilder;

// A model class that can be instantiated: its factory makes a default T.
template <typename T, ClassId Id>
ClassBuilder concreteClass(TypeSystemBuilder& builder, const char* name, ClassId parent = 0) {
  return ClassBuilder(builder, name, Id, parent, &createObject<T, Id>);
}

// An abstract base: no factory.
inline ClassBuilder abstractClass(TypeSystemBuilder& builder, const char* name, ClassId id) {
  return ClassBuilder(builder, name, id, 0, nullptr);
}

// Document and scene graph: "document"; the asset lists, "scene", layers, prefabs and sounds;
// "sceneObjectBase" and "sceneObject"; "transform"; "script" and "visibility".
void registerDocument(TypeSystemBuilder& builder);
void registerListsAndScene(TypeSystemBuilder& builder, platform::ILogger* logger);
void registerSceneObjectBase(TypeSystemBuilder& builder, platform::ILogger* logger);
void registerTransform(TypeSystemBuilder& builder);
void registerScriptAndVisibility(TypeSystemBuilder& builder);

// Fonts, shader passes, textures and their descriptors, materials.
void registerAssets(TypeSystemBuilder& builder, platform::ILogger* logger);

// Dimensions, planar objects, text and flex layout; later the 2-D transform.
void registerPlanarObjects(TypeSystemBuilder& builder, platform::ILogger* logger);
void registerTransform2d(TypeSystemBuilder& builder);

// "Vector3" and "Vector4"; faces, meshes, planes, trackers and the camera; audio and particles.
void registerVectors(TypeSystemBuilder& builder);
void registerSceneContent(TypeSystemBuilder& builder, platform::ILogger* logger);
void registerAudioAndParticles(TypeSystemBuilder& builder, platform::ILogger* logger);

// The twenty enumerations with their document words.
void registerEnums(TypeSystemBuilder& builder);

}  // namespace plimo::fx::model::registration
