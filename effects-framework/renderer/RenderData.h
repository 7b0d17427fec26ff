// The geometry of one drawable: one single-field vertex stream per vertex semantic and one stream
// of 16-bit indices, with the counts and the primitive type a draw uses. Its index stream refuses
// a draw whose indices reach past the vertex count, so geometry read from files cannot make GL
// read outside the vertex data.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/renderer/ElementStream.h"
#include "effects-framework/renderer/IndexStream.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/VertexStream.h"

namespace plimo::renderer {

class FXENGINE_EXPORT RenderData : public WithRenderContext {
 public:
  // One vertex stream per field of `vertexLayout` (a later field of a semantic already present is
  // dropped) and the index stream over `indexLayout`, all with usage dynamic and `useGlBuffer`.
  // The streams hold no elements until the builder resizes them.
  // `primitiveType`: 0 triangles, 1 triangle strip, 2 triangle fan, 3 lines.
  RenderData(RenderContext& context, ElementStream::ElementLayout vertexLayout,
             ElementStream::ElementLayout indexLayout, bool useGlBuffer, int32_t primitiveType);
  // Destroys the vertex streams in semantic order, then the index stream.
  ~RenderData();
  RenderData(const RenderData&) = delete;
  RenderData& operator=(const RenderData&) = delete;

  // Throws InvariantException when drawing `count` indices of GL type `type` from byte `offset`
  // would make GL read outside the geometry: indices past the index data, an index at or past
  // `vertexCount`, or a vertex stream with fewer than `vertexCount` elements. Every draw of
  // `indexStream` runs it first.
  void checkDraw(int count, GLenum type, int offset) const;
  // checkDraw of the whole index count from the start; builders of outside geometry call it once
  // after filling the streams, so bad files fail while loading.
  void checkIndices() const;

  // Requires: stays the stream built here while the RenderData lives.
  std::unique_ptr<IndexStream> indexStream;
  // Ordered by semantic; the streams keep their addresses.
  std::map<LayoutField::Semantic, VertexStream> vertexStreams;
  int32_t indexCount = 0;
  int32_t vertexCount = 0;
  // Set until the shape that draws the data has created and uploaded the streams' GL buffers.
  bool dirty = true;
  int32_t primitiveType;
};

// The box of the positions (semantic 0): empty without a position stream, without data, or for a
// position field that is not 3 or 4 floats; 4-component positions are divided by w. Throws
// InvariantException when the floats do not make whole vertices.
FXENGINE_EXPORT math::Box3 computeBoundingBox(const RenderData& renderData);

}  // namespace plimo::renderer
