// A stream of 16-bit vertex indices for indexed draws, through its GL_ELEMENT_ARRAY_BUFFER buffer
// object. A draw is refused before GL sees it when it would read past the index data or, for the
// index stream of a RenderData, when an index reaches past the geometry's vertices.
#pragma once

#include <cstdint>
#include <memory>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/ElementStream.h"

namespace plimo::renderer {

class RenderData;

class FXENGINE_EXPORT IndexStream final : public ElementStream {
 public:
  static LayoutField IndexField();

  IndexStream(RenderContext& context, ElementLayout layout, bool useGlBuffer,
              BufferObject::Usage usage);

  void setupGl() override;
  void markDirty() override;

  // glDrawElements of `count` indices of GL type `type` from byte `offset` of the index data.
  // Requires: setupGl has run. Throws InvariantException, making no GL call, when the indices lie
  // past the index data or reach past the vertices of the RenderData that owns this stream.
  void drawElements(int mode, int count, int type, int offset);

  // True when each of `count` indices of GL type `type` from byte `offset` is below `limit`.
  // Requires: the range lies inside the data; `type` is an unsigned integer type.
  bool allIndicesBelow(int64_t limit, int count, GLenum type, int offset) const;

  // Empty until the first setupGl.
  BufferObject* getBufferObject() const { return bufferObject_.get(); }

 private:
  friend class RenderData;

  // Throws when a draw of this range would make GL read past the index data.
  void checkIndexRange(int count, GLenum type, int offset) const;

  std::unique_ptr<BufferObject> bufferObject_;
  // The geometry whose vertices the indices address; null for a stream of its own.
  const RenderData* owner_ = nullptr;
  // The largest 16-bit value of the data, valid for content version largestVersion_.
  mutable uint32_t largest16_ = 0;
  mutable uint64_t largestVersion_ = UINT64_MAX;
};

// Bytes per index of an index type: 1, 2 or 4 for the unsigned integer types, 0 for any other.
int indexTypeSize(GLenum type);

}  // namespace plimo::renderer
