// The vertex-attribute name table: the GLSL attribute names a program may declare and the vertex
// semantic each one reads. Built once when the library loads and never changed.
#pragma once

#include <array>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/LayoutField.h"

namespace plimo::renderer {

struct VertexAttribute {
  LayoutField::Semantic semantic;
  std::string name;
};

// Two names map to the position; the weight stands before the joint.
FXENGINE_EXPORT extern const std::array<VertexAttribute, 13> vertexAttributeNames;

// The first entry whose name equals `name` byte for byte, or null.
FXENGINE_EXPORT const VertexAttribute* findVertexAttribute(const std::string& name);

}  // namespace plimo::renderer
