// A stream of vertex attributes: its elements feed shader attributes through its GL_ARRAY_BUFFER
// buffer object, created at the first setupGl.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/ElementStream.h"

namespace plimo::renderer {

class FXENGINE_EXPORT VertexStream final : public ElementStream {
 public:
  // Field makers, each at offset 0.
  static LayoutField PosField(int n);
  // Requires: set 0 to 3.
  static LayoutField TexCoordField(int set, int n);
  static LayoutField ColorField();
  static LayoutField NormalField();
  static LayoutField OffsetField();
  static LayoutField ConstantIndexField();
  static LayoutField JointField();
  static LayoutField WeightField();

  VertexStream(RenderContext& context, ElementLayout layout, bool useGlBuffer,
               BufferObject::Usage usage);

  void setupGl() override;
  void markDirty() override;

  // glVertexAttribPointer for field `s` from element startElement on.
  // Requires: setupGl has run. Throws InvariantException when the layout lacks `s`.
  void setVertexAttribPointer(int location, LayoutField::Semantic s, int startElement);

  // Empty until the first setupGl.
  BufferObject* getBufferObject() const { return bufferObject_.get(); }

 private:
  std::unique_ptr<BufferObject> bufferObject_;
};

}  // namespace plimo::renderer
