/*
 * Builds layout fields for vertex attributes and points shader attributes at interleaved elements
 * held in one GL_ARRAY_BUFFER object. The buffer object starts out null, setupGl hands it to the
 * base class to set up, and the attribute pointers can be set only after that.
 */
#include "effects-framework/renderer/VertexStream.h"

#include <utility>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::renderer {

LayoutField VertexStream::PosField(int n) {
  return LayoutField(LayoutField::kPosition, GL_FLOAT, n);
}

LayoutField VertexStream::TexCoordField(int set, int n) {
  // The semantic is found by adding to kTexCoords0: set 2 gives kTexCoords0 + 2, so the
  // enumerators of the sets must stay consecutive.
  return LayoutField(static_cast<LayoutField::Semantic>(LayoutField::kTexCoords0 + set), GL_FLOAT,
                     n);
}

LayoutField VertexStream::ColorField() { return LayoutField(LayoutField::kColor, GL_FLOAT, 4); }

LayoutField VertexStream::NormalField() { return LayoutField(LayoutField::kNormal, GL_FLOAT, 3); }

LayoutField VertexStream::OffsetField() { return LayoutField(LayoutField::kOffset, GL_FLOAT, 3); }

LayoutField VertexStream::ConstantIndexField() {
  return LayoutField(LayoutField::kConstantIndex, GL_UNSIGNED_SHORT, 1);
}

LayoutField VertexStream::JointField() { return LayoutField(LayoutField::kJoint, GL_FLOAT, 4); }

LayoutField VertexStream::WeightField() { return LayoutField(LayoutField::kWeight, GL_FLOAT, 4); }

VertexStream::VertexStream(RenderContext& context, ElementLayout layout, bool useGlBuffer,
                           BufferObject::Usage usage)
    : ElementStream(context, std::move(layout), useGlBuffer, usage) {}

void VertexStream::setupGl() { setupBuffer(bufferObject_, GL_ARRAY_BUFFER); }

void VertexStream::markDirty() {
  // Before the first setupGl there is no buffer object, and the call does nothing.
  if (bufferObject_) bufferObject_->markDirty();
}

void VertexStream::setVertexAttribPointer(int location, LayoutField::Semantic s, int startElement) {
  const LayoutField field = layout_.getFieldBySemantic(s);
  PLIMO_SOFT_ASSERT(bufferObject_ != nullptr);
  if (!bufferObject_) return;
  const int stride = layout_.getStride();
  // The last argument is a byte offset: with a stride of 20 and a field offset of 12, startElement
  // 4 gives 4 * 20 + 12 = 92.
  bufferObject_->setVertexAttribPointer(location, field.getElemCount(), field.getElemType(), false,
                                        stride, startElement * stride + field.getOffset());
}

}  // namespace plimo::renderer
