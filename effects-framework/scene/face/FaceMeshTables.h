// The engine's canonical face mesh, generated at build time by tools/facemesh: 453 vertices
// (positions, texture coordinates, unit normals) and four triangle index sets, the tables from
// which the engine's face-mesh lookup is built at load.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::facemesh {

inline constexpr int kVertexCount = 453;
// Exported so that tests can build lookups over them. Sets 0 and 1: 680 triangles over vertices 0
// to 356; sets 2 and 3: 664 over 413 vertices.
FXENGINE_EXPORT extern const float kFaceMeshPositions[kVertexCount * 3];
FXENGINE_EXPORT extern const float kFaceMeshTexCoords[kVertexCount * 2];
FXENGINE_EXPORT extern const float kFaceMeshNormals[kVertexCount * 3];
FXENGINE_EXPORT extern const uint16_t kFaceMeshIndices0[680 * 3];
FXENGINE_EXPORT extern const uint16_t kFaceMeshIndices1[680 * 3];
FXENGINE_EXPORT extern const uint16_t kFaceMeshIndices2[664 * 3];
FXENGINE_EXPORT extern const uint16_t kFaceMeshIndices3[664 * 3];

}  // namespace plimo::fx::facemesh
