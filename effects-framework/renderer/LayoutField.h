// One typed field of a stream element (a position, texture coordinates, a colour, an index): its
// vertex semantic, GL component type, component count and byte offset inside the element.
#pragma once

#include <cstdint>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {

class FXENGINE_EXPORT LayoutField {
 public:
  // What a field holds; the vertex-attribute name table gives each its GLSL names.
  enum Semantic : int32_t {
    kPosition = 0,
    kTexCoords0 = 1,
    kTexCoords1 = 2,
    kTexCoords2 = 3,
    kTexCoords3 = 4,
    kColor = 5,
    kNormal = 6,
    kOffset = 7,
    kIndex = 8,
    kConstantIndex = 9,
    kJoint = 10,
    kWeight = 11,
  };

  // `type` is GL_UNSIGNED_SHORT or GL_FLOAT; other types occupy no bytes.
  LayoutField(Semantic semantic, GLenum type, int count, int offset = 0)
      : semantic_(semantic), type_(type), count_(count), offset_(offset) {}

  Semantic getElemSemantic() const { return semantic_; }
  GLenum getElemType() const { return type_; }
  int getElemCount() const { return count_; }
  int getOffset() const { return offset_; }
  void setOffset(int offset) { offset_ = offset; }

  // 2 for GL_UNSIGNED_SHORT, 4 for GL_FLOAT, 0 for any other type.
  static int componentSize(GLenum type);
  // Component size × count.
  int byteSize() const { return componentSize(type_) * count_; }

 private:
  Semantic semantic_;
  GLenum type_;
  int32_t count_;
  int32_t offset_;
};

}  // namespace plimo::renderer
