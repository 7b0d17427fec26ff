// Internal to the model registration: the steps of createModelTypeSystem, one per class group
// (document and scene graph, assets and shader passes, planar objects, scene content), and the
// enumerations. Each step adds its classes with their properties; collection classes come in on
// first need.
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
template <typename T>
ClassBuilder concreteClass(TypeSystemBuilder& builder, const char* name, ClassId parent) {
  constexpr ClassId id = valueTypeOfClass<T>();
  return ClassBuilder(builder, name, id, parent, &createObject<T, id>);
}

// The document, its asset lists, the scene root, scene objects, layers, prefabs, sounds, the
// script record, transforms and visibilities.
void registerDocumentGroup(TypeSystemBuilder& builder, platform::ILogger* logger);
// Fonts, textures and descriptors, materials, the shader passes with buffers and parameters.
void registerAssetGroup(TypeSystemBuilder& builder, platform::ILogger* logger);
// Dimensions, planar objects, text and flex layout, the 2-D transform.
void registerPlanarGroup(TypeSystemBuilder& builder, platform::ILogger* logger);
// Vectors, faces, meshes and surfaces, planes, trackers, the camera, audio, particles.
void registerSceneContentGroup(TypeSystemBuilder& builder, platform::ILogger* logger);
// The twenty enumerations with their document words.
void registerEnums(TypeSystemBuilder& builder);

}  // namespace plimo::fx::model::registration
