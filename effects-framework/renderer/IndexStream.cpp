/*
 * Checks an indexed draw on the CPU before passing it to the buffer object. drawElements asks the
 * owning geometry when there is one, and otherwise checks the byte range alone. allIndicesBelow
 * compares index values with a limit, using a maximum cached per content version of the stream.
 */
#include "effects-framework/renderer/IndexStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "effects-framework/common/InvariantException.h"
#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/RenderData.h"

namespace plimo::renderer {
namespace {

uint32_t readIndex(const uint8_t* at, int size) {
  switch (size) {
    case 1:
      return *at;
    case 2: {
      uint16_t value;
      // A byte offset may be unaligned for this type, so the value is copied out, not read through
      // a cast pointer.
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    default: {
      uint32_t value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
}

}  // namespace

int indexTypeSize(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_UNSIGNED_INT:
      return 4;
    default:
      return 0;
  }
}

LayoutField IndexStream::IndexField() {
  return LayoutField(LayoutField::kIndex, GL_UNSIGNED_SHORT, 1);
}

IndexStream::IndexStream(RenderContext& context, ElementLayout layout, bool useGlBuffer,
                         BufferObject::Usage usage)
    : ElementStream(context, std::move(layout), useGlBuffer, usage) {}

void IndexStream::setupGl() { setupBuffer(bufferObject_, GL_ELEMENT_ARRAY_BUFFER); }

void IndexStream::markDirty() {
  if (bufferObject_) bufferObject_->markDirty();
}

void IndexStream::checkIndexRange(int count, GLenum type, int offset) const {
  const int size = indexTypeSize(type);
  // GL draws nothing for these and reads no index.
  if (count <= 0 || size == 0) return;
  // Computed in 64 bits so that a large count cannot wrap. Six 2-byte indices from offset 4 end at
  // 16, which 16 bytes of data just allow.
  const int64_t end = int64_t{offset} + int64_t{count} * size;
  if (offset < 0 || end > static_cast<int64_t>(data_.size())) {
    throw InvariantException("IndexStream.drawElements: indices past the end of the index data");
  }
}

bool IndexStream::allIndicesBelow(int64_t limit, int count, GLenum type, int offset) const {
  const int size = indexTypeSize(type);
  if (count <= 0 || size == 0) return true;
  if (limit <= 0) return false;
  // The cached maximum covers values at even offsets, so an odd offset goes straight to the scan
  // below.
  if (size == 2 && offset % 2 == 0) {
    // Geometry is drawn far more often than it changes: one scan per change answers most draws.
    if (largestVersion_ != contentVersion()) {
      uint32_t largest = 0;
      for (size_t at = 0; at + 2 <= data_.size(); at += 2) {
        largest = std::max(largest, readIndex(data_.data() + at, 2));
      }
      largest16_ = largest;
      largestVersion_ = contentVersion();
    }
    // The maximum spans the whole data, so missing the limit here proves nothing about this range:
    // with indices 0, 1, 9 and limit 5, a draw of the first two still passes the scan.
    if (largest16_ < limit) return true;
  }
  const uint8_t* at = data_.data() + offset;
  for (int i = 0; i < count; ++i, at += size) {
    if (readIndex(at, size) >= limit) return false;
  }
  return true;
}

void IndexStream::drawElements(int mode, int count, int type, int offset) {
  const auto indexType = static_cast<GLenum>(type);
  if (owner_ != nullptr) {
    owner_->checkDraw(count, indexType, offset);
  } else {
    checkIndexRange(count, indexType, offset);
  }
  PLIMO_SOFT_ASSERT(bufferObject_ != nullptr);
  if (!bufferObject_) return;
  bufferObject_->drawElements(static_cast<GLenum>(mode), count, indexType, offset);
}

}  // namespace plimo::renderer
