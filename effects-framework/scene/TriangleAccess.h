// Read-only triangle access of render data for the hit test: the number of triangles, the three
// vertex indices of one triangle and the model-space position of a vertex, all read from the
// CPU-side stream copies. Broken invariants throw InvariantException; no read leaves the data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderData.h"

namespace plimo::scene {

// Triangles of triangle lists (type 0), strips (1) and fans (2); never below 0. Throws for every
// other primitive type.
FXENGINE_EXPORT int32_t countTriangles(const renderer::RenderData& data);

// The vertex indices of triangle `i` in winding order; odd strip triangles are swapped so that
// they keep the winding of the first.
FXENGINE_EXPORT std::array<uint16_t, 3> getTriangleIndices(const renderer::RenderData& data,
                                                           int32_t i);

// Checks the position field once; then reads vertices in place.
class FXENGINE_EXPORT PositionReader {
 public:
  // Throws InvariantException when there is no position stream or its field is not three floats.
  explicit PositionReader(const renderer::RenderData& data);

  // Empty for a vertex whose position lies past the stream's data.
  std::optional<glm::vec3> position(uint32_t vertex) const;

 private:
  const renderer::VertexStream& stream_;
  size_t offset_;
  size_t stride_;
};

// Whether `data` has a position stream the reader accepts: callers that skip such geometry ask
// first instead of catching.
FXENGINE_EXPORT bool hasPositionStream(const renderer::RenderData& data);

}  // namespace plimo::scene
