#include "effects-framework/renderer/RenderData.h"

#include <utility>

#include "effects-framework/common/InvariantException.h"

namespace plimo::renderer {

RenderData::RenderData(RenderContext& context, ElementStream::ElementLayout vertexLayout,
                       ElementStream::ElementLayout indexLayout, bool useGlBuffer,
                       int32_t primitiveType)
    : WithRenderContext(context), primitiveType(primitiveType) {
  for (int i = 0; i < vertexLayout.getFieldCount(); ++i) {
    const LayoutField field = vertexLayout.getField(i);
    ElementStream::ElementLayout single;
    single.add(field);
    vertexStreams.try_emplace(field.getElemSemantic(), context, std::move(single), useGlBuffer,
                              BufferObject::kDynamic);
  }
  indexStream = std::make_unique<IndexStream>(context, std::move(indexLayout), useGlBuffer,
                                              BufferObject::kDynamic);
  indexStream->owner_ = this;
}

RenderData::~RenderData() {
  while (!vertexStreams.empty()) vertexStreams.erase(vertexStreams.begin());
  indexStream.reset();
}

void RenderData::checkDraw(int count, GLenum type, int offset) const {
  indexStream->checkIndexRange(count, type, offset);
  if (count <= 0 || indexTypeSize(type) == 0) return;
  for (const auto& [semantic, stream] : vertexStreams) {
    if (stream.getElementCount() < vertexCount) {
      throw InvariantException("RenderData: a vertex stream holds fewer elements than the vertex count");
    }
  }
  if (!indexStream->allIndicesBelow(vertexCount, count, type, offset)) {
    throw InvariantException("RenderData: an index reaches past the vertex count");
  }
}

void RenderData::checkIndices() const { checkDraw(indexCount, GL_UNSIGNED_SHORT, 0); }

}  // namespace plimo::renderer
