// Turns Wavefront OBJ text into one RenderData of triangles. The two parser passes (count the
// lines, then record them and merge equal face corners into vertices) are done by an
// ObjGeometryReader, the OBJ parser's unless a caller brings its own; the loader lays the
// gathered arrays out as streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/platform/io/IInputStream.h"
#include "effects-framework/renderer/Config.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/RenderData.h"

namespace plimo::renderer {

// What the recording pass gathers: one entry per distinct face corner.
struct ObjGeometry {
  int32_t vertexCount = 0;
  std::vector<float> positions;   // 3 per vertex
  std::vector<float> texCoords;   // 2 per vertex, or none
  std::vector<float> normals;     // 3 per vertex, or none
  std::vector<uint16_t> indices;  // 3 per triangle
};

// Runs the counting and recording passes over the stream (from offset 0) and builds the geometry.
using ObjGeometryReader = std::function<ObjGeometry(platform::IInputStream&)>;

class FXENGINE_EXPORT ObjMeshLoader : public WithRenderContext {
 public:
  // Reads with readObjGeometry.
  explicit ObjMeshLoader(RenderContext& context);
  ObjMeshLoader(RenderContext& context, ObjGeometryReader reader);

  // Both OBJ parser passes and the merge of equal corners. Throws std::runtime_error for a line
  // too long, a corner naming a missing entry or more distinct vertices than 16-bit indices reach.
  static ObjGeometry readObjGeometry(platform::IInputStream& stream);

  // Errors of the stream and the reader pass through; InvariantException when the arrays do not
  // fit the vertex count or an index reaches past it.
  std::shared_ptr<RenderData> load(platform::IInputStream& stream, const Config& config) const;

  // The layout step alone: streams for positions and, when present, texture coordinates and
  // normals, filled from element 0, and the triangle indices.
  std::shared_ptr<RenderData> build(const ObjGeometry& geometry, const Config& config) const;

 private:
  ObjGeometryReader reader_;
};

}  // namespace plimo::renderer
