// Element streams: byte arrays of equally sized elements laid out by an element layout, written
// field by field and uploaded lazily through their buffer object at the next bind. VertexStream
// feeds shader attributes, IndexStream indexed draws.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/BufferObject.h"
#include "effects-framework/renderer/LayoutField.h"
#include "effects-framework/renderer/RenderContext.h"

namespace plimo::renderer {

// Requires: the GL thread. Destroyed through the concrete stream type only.
class FXENGINE_EXPORT ElementStream : public WithRenderContext {
 public:
  // The fields of one element, packed in the order added.
  class FXENGINE_EXPORT ElementLayout {
   public:
    // Places `field` at the current stride and grows the stride by the field's size.
    void add(LayoutField field);
    int getFieldCount() const { return static_cast<int>(fields_.size()); }
    // Throws std::out_of_range for an index outside the list.
    LayoutField getField(int i) const;
    // The first field of semantic `s`; throws InvariantException when there is none.
    LayoutField getFieldBySemantic(LayoutField::Semantic s) const;
    int getStride() const { return stride_; }

   private:
    std::vector<LayoutField> fields_;
    int32_t stride_ = 0;
  };

  ElementStream(RenderContext& context, ElementLayout layout, bool useGlBuffer,
                BufferObject::Usage usage);
  ElementStream(const ElementStream&) = delete;
  ElementStream& operator=(const ElementStream&) = delete;

  // Makes sure the stream has a buffer object and marks it for upload.
  virtual void setupGl() = 0;
  // Marks the buffer object, when there is one, for upload.
  virtual void markDirty() = 0;

  // `count` zeroed elements; the previous contents are dropped.
  void resize(int count);

  // Copy `count` elements of field `s` from the tight array `src` (starting at its element
  // srcStart) into the stream's elements from dstStart on, then mark the stream dirty. Throw
  // InvariantException, writing nothing, for a missing field, a field of another type, or a
  // destination range past the element count or starting below 0, or a negative count.
  void putFloat(LayoutField::Semantic s, const float* src, int srcStart, int dstStart, int count);
  void putShort(LayoutField::Semantic s, const short* src, int srcStart, int dstStart, int count);
  void putUnsignedShort(LayoutField::Semantic s, const unsigned short* src, int srcStart,
                        int dstStart, int count);

  const ElementLayout& getLayout() const { return layout_; }
  const std::vector<uint8_t>& getData() const { return data_; }
  int getElementCount() const { return elementCount_; }

 protected:
  ~ElementStream() = default;

  // Creates `buffer` over this stream's bytes for GL `target`, or marks the one there for upload.
  void setupBuffer(std::unique_ptr<BufferObject>& buffer, GLenum target);

  // Changes with every resize and write, so readers can tell their derived facts are stale.
  uint64_t contentVersion() const { return contentVersion_; }

  int32_t elementCount_ = 0;
  ElementLayout layout_;
  std::vector<uint8_t> data_;
  bool useGlBuffer_;
  BufferObject::Usage usage_;

 private:
  // The element type and messages of one family of writes.
  struct PutKind;
  static const PutKind kFloatPut;
  static const PutKind kShortPut;
  void put(const PutKind& kind, LayoutField::Semantic s, const void* src, int srcStart,
           int dstStart, int count);

  uint64_t contentVersion_ = 0;
};

}  // namespace plimo::renderer
