/*
 * Keeps the interleaved bytes of a stream and writes one field at a time into them. The layout
 * gives each field its offset and the stride between elements; the typed put functions all end in
 * put, which checks the whole request before it copies. Resizes and writes raise the content
 * version, and writes also mark the buffer object for upload.
 */
#include "effects-framework/renderer/ElementStream.h"

#include <cstring>
#include <utility>

#include "effects-framework/common/InvariantException.h"

namespace plimo::renderer {

void ElementStream::ElementLayout::add(LayoutField field) {
  // Fields of 12 and 8 bytes get the offsets 0 and 12 and a stride of 20.
  field.setOffset(stride_);
  stride_ += field.byteSize();
  fields_.push_back(field);
}

LayoutField ElementStream::ElementLayout::getField(int i) const {
  // A negative index becomes a huge size_t, so at() rejects it too.
  return fields_.at(static_cast<size_t>(i));
}

LayoutField ElementStream::ElementLayout::getFieldBySemantic(LayoutField::Semantic s) const {
  for (const LayoutField& field : fields_) {
    if (field.getElemSemantic() == s) return field;
  }
  throw InvariantException("Field with requested semantic not found");
}

ElementStream::ElementStream(RenderContext& context, ElementLayout layout, bool useGlBuffer,
                             BufferObject::Usage usage)
    : WithRenderContext(context),
      layout_(std::move(layout)),
      useGlBuffer_(useGlBuffer),
      usage_(usage) {}

void ElementStream::setupBuffer(std::unique_ptr<BufferObject>& buffer, GLenum target) {
  if (buffer) {
    buffer->markDirty();
    return;
  }
  // The buffer object keeps the address of the vector itself, not of its bytes, so it stays valid
  // when resize reallocates them. A new one starts dirty and needs no marking.
  buffer = std::make_unique<BufferObject>(getContext(), &data_, useGlBuffer_, usage_, target);
}

void ElementStream::resize(int count) {
  elementCount_ = count;
  const size_t bytes = count > 0 ? static_cast<size_t>(count) * layout_.getStride() : 0;
  data_.assign(bytes, 0);
  ++contentVersion_;
}

struct ElementStream::PutKind {
  GLenum type;
  const char* typeMismatch;
  const char* outOfBounds;
};

const ElementStream::PutKind ElementStream::kFloatPut = {
    GL_FLOAT, "field type mismatch. expected: GL_FLOAT",
    "ElementStream.putFloat: destination array out of bounds"};
const ElementStream::PutKind ElementStream::kShortPut = {
    GL_UNSIGNED_SHORT, "field type mismatch. expected: GL_UNSIGNED_SHORT",
    "ElementStream.putShort: destination array out of bounds"};

void ElementStream::putFloat(LayoutField::Semantic s, const float* src, int srcStart, int dstStart,
                             int count) {
  put(kFloatPut, s, src, srcStart, dstStart, count);
}

void ElementStream::putShort(LayoutField::Semantic s, const short* src, int srcStart, int dstStart,
                             int count) {
  put(kShortPut, s, src, srcStart, dstStart, count);
}

void ElementStream::putUnsignedShort(LayoutField::Semantic s, const unsigned short* src,
                                     int srcStart, int dstStart, int count) {
  // Shares the signed path because the bits are copied unchanged: a short of -1 and an unsigned
  // 65535 store the same two bytes.
  put(kShortPut, s, src, srcStart, dstStart, count);
}

// Requires: `src` holds srcStart + count elements of the field; the range check covers the
// destination. With a stride of 20 and 80 bytes of data, writing 2 elements from 2 ends at 80 and
// passes, while 3 would end at 100 and throw.
void ElementStream::put(const PutKind& kind, LayoutField::Semantic s, const void* src, int srcStart,
                        int dstStart, int count) {
  const LayoutField field = layout_.getFieldBySemantic(s);
  if (field.getElemType() != kind.type) throw InvariantException(kind.typeMismatch);
  // In 64 bits, and no negative destination start or count: either would write before the data.
  const int64_t end = int64_t{dstStart} + count;
  if (dstStart < 0 || count < 0 ||
      static_cast<uint64_t>(end) * layout_.getStride() > data_.size()) {
    throw InvariantException(kind.outOfBounds);
  }
  const size_t componentSize = static_cast<size_t>(LayoutField::componentSize(kind.type));
  const size_t stride = static_cast<size_t>(layout_.getStride());
  const size_t fieldBytes = static_cast<size_t>(field.byteSize());
  if (count > 0 && fieldBytes > 0) {
    // srcStart counts elements, not components: for a field of 3 floats, a start of 2 skips 6
    // floats, or 24 bytes.
    const auto* from = static_cast<const uint8_t*>(src) +
                       static_cast<size_t>(srcStart) * field.getElemCount() * componentSize;
    uint8_t* to = data_.data() + static_cast<size_t>(dstStart) * stride + field.getOffset();
    // A field that fills the whole element leaves no gaps, so one copy does. Otherwise the
    // destination advances by the stride and the source by the field size, leaving the other
    // fields untouched.
    if (field.getOffset() == 0 && stride == fieldBytes) {
      std::memcpy(to, from, static_cast<size_t>(count) * stride);
    } else {
      for (int i = 0; i < count; ++i) {
        std::memcpy(to, from, fieldBytes);
        to += stride;
        from += fieldBytes;
      }
    }
  }
  // Reached for a count of 0 as well, so an empty write still changes the version and marks the
  // stream.
  ++contentVersion_;
  markDirty();
}

}  // namespace plimo::renderer
