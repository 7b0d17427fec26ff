// The engine's canonical face mesh, generated at build time by tools/facemesh: 453 vertices
// (positions, texture coordinates, unit normals) and four triangle index sets, the tables from
// which the engine's face-mesh lookup is built at load.
#pragma once

#include <cstdint>

namespace plimo::fx::facemesh {

inline constexpr int kVertexCount = 453;
// Sets 0 and 1: 680 triangles over vertices 0 to 356; sets 2 and 3: 664 over 413 vertices.
extern const float kFaceMeshPositions[kVertexCount * 3];
extern const float kFaceMeshTexCoords[kVertexCount * 2];
extern const float kFaceMeshNormals[kVertexCount * 3];
extern const uint16_t kFaceMeshIndices0[680 * 3];
extern const uint16_t kFaceMeshIndices1[680 * 3];
extern const uint16_t kFaceMeshIndices2[664 * 3];
extern const uint16_t kFaceMeshIndices3[664 * 3];

}  // namespace plimo::fx::facemesh
