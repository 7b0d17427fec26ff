/*
 * Turns raw index and vertex bytes into triangles for the hit test. Callers get the count first,
 * then the three indices of a triangle, then each vertex's position through a PositionReader.
 * Index reads past the data throw, whereas a vertex past the data gives an empty result that the
 * caller can skip.
 */
#include "effects-framework/scene/TriangleAccess.h"

#include <cstring>

#include "effects-framework/common/InvariantException.h"

namespace plimo::scene {

using renderer::LayoutField;
using renderer::RenderData;
using renderer::VertexStream;

// Leftover indices are ignored: 7 indices make 2 list triangles, while 5 make 3 triangles in a
// strip or fan.
int32_t countTriangles(const RenderData& data) {
  const int32_t n = data.indexCount;
  switch (data.primitiveType) {
    case 0:
      return n > 0 ? n / 3 : 0;
    case 1:
    case 2:
      return n > 2 ? n - 2 : 0;
    default:
      throw InvariantException("Cannot count triangles in primitives that don't have them");
  }
}

std::array<uint16_t, 3> getTriangleIndices(const RenderData& data, int32_t i) {
  if (data.indexStream == nullptr) throw InvariantException("Index stream is null");
  std::array<int64_t, 3> positions{};
  // Widened before the arithmetic, so that 3 * k + 2 cannot overflow for a large `i`.
  const int64_t k = i;
  // List triangle 2 takes index positions 6, 7, 8; strip triangle 1 takes 2, 1, 3; fan triangle 2
  // takes 0, 3, 4. The last position is the largest in each case, so the bounds check needs only
  // that one.
  switch (data.primitiveType) {
    case 0:
      positions = {3 * k, 3 * k + 1, 3 * k + 2};
      break;
    case 1:
      positions = k % 2 == 0 ? std::array<int64_t, 3>{k, k + 1, k + 2}
                             : std::array<int64_t, 3>{k + 1, k, k + 2};
      break;
    case 2:
      positions = {0, k + 1, k + 2};
      break;
    default:
      throw InvariantException("Cannot retrieve triangles from primitives that don't have them");
  }
  // A negative number reaches before the storage just as a large one reaches past it.
  if (i < 0 || positions[2] >= data.indexCount) {
    throw InvariantException("Retrieving triangle past the storage boundary");
  }
  const auto& layout = data.indexStream->getLayout();
  const LayoutField field = layout.getFieldBySemantic(LayoutField::kIndex);
  const std::vector<uint8_t>& bytes = data.indexStream->getData();
  std::array<uint16_t, 3> indices{};
  for (size_t j = 0; j < 3; ++j) {
    const int64_t at = field.getOffset() + positions[j] * layout.getStride();
    if (at + static_cast<int64_t>(sizeof(uint16_t)) > static_cast<int64_t>(bytes.size())) {
      throw InvariantException("Reading past the buffer end");
    }
    // Copied bytewise because the offset and stride need not leave the value aligned for uint16_t.
    std::memcpy(&indices[j], bytes.data() + at, sizeof(uint16_t));
  }
  return indices;
}

namespace {

const VertexStream& positionStream(const RenderData& data) {
  const auto it = data.vertexStreams.find(LayoutField::kPosition);
  if (it == data.vertexStreams.end()) throw InvariantException("Position stream is missing");
  return it->second;
}

LayoutField checkedPositionField(const VertexStream& stream) {
  const LayoutField field = stream.getLayout().getFieldBySemantic(LayoutField::kPosition);
  if (field.getElemType() != GL_FLOAT) {
    throw InvariantException("Position field type mismatch. Expected GL_FLOAT");
  }
  if (field.getElemCount() != 3) {
    throw InvariantException("Position field element count mismatch. Expected 3");
  }
  return field;
}

}  // namespace

// Tests presence only; a position field of the wrong type or size still throws in the reader's
// constructor.
bool hasPositionStream(const RenderData& data) {
  return data.vertexStreams.count(LayoutField::kPosition) != 0;
}

// The offset and stride are initialised from stream_, so it must stay declared before them. The
// reader refers to the stream inside `data`, which must outlive it.
PositionReader::PositionReader(const RenderData& data)
    : stream_(positionStream(data)),
      offset_(static_cast<size_t>(checkedPositionField(stream_).getOffset())),
      stride_(static_cast<size_t>(stream_.getLayout().getStride())) {}

std::optional<glm::vec3> PositionReader::position(uint32_t vertex) const {
  const std::vector<uint8_t>& bytes = stream_.getData();
  // With offset 12 and stride 24, vertex 2 starts at byte 60 and needs 72 bytes of data.
  const size_t at = offset_ + static_cast<size_t>(vertex) * stride_;
  float xyz[3];
  if (at + sizeof(xyz) > bytes.size()) return std::nullopt;
  std::memcpy(xyz, bytes.data() + at, sizeof(xyz));
  return glm::vec3(xyz[0], xyz[1], xyz[2]);
}

}  // namespace plimo::scene
