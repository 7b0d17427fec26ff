/*
 * Builds the streams of a drawable, checks that a draw stays inside them, and derives a bounding
 * box from the position stream. The constructor splits the vertex layout into single-field streams
 * and ties the index stream back to this object. The checks compare the streams with the counts
 * the builder has set, so the counts must be filled in before a check means anything.
 */
#include "effects-framework/renderer/RenderData.h"

#include <algorithm>
#include <cstring>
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
    // The semantic is the map key, and try_emplace leaves an existing entry untouched, so the
    // first field of a semantic wins.
    vertexStreams.try_emplace(field.getElemSemantic(), context, std::move(single), useGlBuffer,
                              BufferObject::kDynamic);
  }
  indexStream = std::make_unique<IndexStream>(context, std::move(indexLayout), useGlBuffer,
                                              BufferObject::kDynamic);
  // The back pointer is why the index stream must not outlive this object or be moved to another
  // one.
  indexStream->owner_ = this;
}

// Erasing from the front fixes the order by semantic, which the map's own destructor does not
// promise.
RenderData::~RenderData() {
  while (!vertexStreams.empty()) vertexStreams.erase(vertexStreams.begin());
  indexStream.reset();
}

void RenderData::checkDraw(int count, GLenum type, int offset) const {
  indexStream->checkIndexRange(count, type, offset);
  // With no indices to read or an index type of size 0 there is nothing to scan, so the stream
  // sizes are not compared either.
  if (count <= 0 || indexTypeSize(type) == 0) return;
  for (const auto& [semantic, stream] : vertexStreams) {
    if (stream.getElementCount() < vertexCount) {
      throw InvariantException(
          "RenderData: a vertex stream holds fewer elements than the vertex count");
    }
  }
  // With a vertexCount of 4, index 3 passes and index 4 throws.
  if (!indexStream->allIndicesBelow(vertexCount, count, type, offset)) {
    throw InvariantException("RenderData: an index reaches past the vertex count");
  }
}

void RenderData::checkIndices() const { checkDraw(indexCount, GL_UNSIGNED_SHORT, 0); }

math::Box3 computeBoundingBox(const RenderData& renderData) {
  math::Box3 box = math::Box3::empty();
  const auto found = renderData.vertexStreams.find(LayoutField::kPosition);
  if (found == renderData.vertexStreams.end()) return box;
  const VertexStream& stream = found->second;
  const std::vector<uint8_t>& bytes = stream.getData();
  if (bytes.empty()) return box;
  const LayoutField field = stream.getLayout().getFieldBySemantic(LayoutField::kPosition);
  const int components = field.getElemCount();
  if (field.getElemType() != GL_FLOAT || (components != 3 && components != 4)) return box;
  const size_t floats = bytes.size() / sizeof(float);
  // Seven floats at three components leave a remainder of 1 and throw, so the loop below reads
  // whole vertices only.
  if (floats % static_cast<size_t>(components) != 0) {
    throw InvariantException("PositionStream contains odd amount of data");
  }
  for (size_t at = 0; at < floats; at += static_cast<size_t>(components)) {
    float v[4];
    std::memcpy(v, bytes.data() + at * sizeof(float),
                static_cast<size_t>(components) * sizeof(float));
    glm::vec3 point(v[0], v[1], v[2]);
    // Homogeneous position: (2, 4, 6, 2) becomes the point (1, 2, 3).
    if (components == 4) point *= 1.0f / v[3];
    box.min = glm::min(box.min, point);
    box.max = glm::max(box.max, point);
  }
  return box;
}

}  // namespace plimo::renderer
