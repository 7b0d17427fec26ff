/*
 * Defines the attribute table and its lookup, which ShaderProgram uses to turn names reported by
 * GL into semantics.
 */
#include "effects-framework/renderer/VertexAttributes.h"

namespace plimo::renderer {

// A shader attribute must be listed here, or ShaderProgram throws when it records it.
const std::array<VertexAttribute, 13> vertexAttributeNames = {{
    {LayoutField::kPosition, "a_Position"},
    {LayoutField::kPosition, "position"},
    {LayoutField::kTexCoords0, "a_TexCoords"},
    {LayoutField::kTexCoords1, "a_TexCoords1"},
    {LayoutField::kTexCoords2, "a_TexCoords2"},
    {LayoutField::kTexCoords3, "a_TexCoords3"},
    {LayoutField::kColor, "a_Color"},
    {LayoutField::kNormal, "a_Normal"},
    {LayoutField::kOffset, "a_Offset"},
    {LayoutField::kIndex, "a_Index"},
    {LayoutField::kConstantIndex, "a_ConstantIndex"},
    {LayoutField::kWeight, "a_Weight"},
    {LayoutField::kJoint, "a_Joint"},
}};

const VertexAttribute* findVertexAttribute(const std::string& name) {
  for (const VertexAttribute& entry : vertexAttributeNames) {
    // Whole names are compared, so "a_TexCoords1" does not match "a_TexCoords". The returned
    // address points into the table and must not be freed.
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace plimo::renderer
