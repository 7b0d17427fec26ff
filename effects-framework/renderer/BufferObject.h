// The vertex or index buffer of one stream: it reads the stream's bytes, remembers whether they
// changed since the last upload and uploads them lazily at the next bind. Without a GL buffer, GL
// reads the bytes from client memory at draw time.
#pragma once

#include <cstdint>
#include <vector>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/gl/GlObject.h"

namespace plimo::renderer {

class FXENGINE_EXPORT BufferObject : public WithRenderContext {
 public:
  // GL usage hints 0 static, 1 dynamic, 2 stream; any other value reaches GL as 0.
  enum Usage : int32_t {
    kStatic = 0,
    kDynamic = 1,
    kStream = 2,
  };

  // `data` is the stream's byte vector, read anew at every upload (the stream may reallocate it).
  // Requires: `data` outlives this object. `target` is GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER.
  BufferObject(RenderContext& context, const std::vector<uint8_t>* data, bool useGlBuffer,
               Usage usage, GLenum target);
  BufferObject(const BufferObject&) = delete;
  BufferObject& operator=(const BufferObject&) = delete;

  // The bytes changed: upload them at the next bind.
  void markDirty() { dirty_ = true; }
  bool isDirty() const { return dirty_; }

  // One glBufferData of the whole vector when dirty (and a GL buffer exists).
  void upload();
  // upload, then bind the GL buffer through the state cache; without one, bind buffer 0 so
  // that client-memory pointers are not read as offsets into another stream's buffer.
  void bind();
  // bind, then glVertexAttribPointer at `offset` bytes into the buffer (or into client memory).
  void setVertexAttribPointer(int location, int components, GLenum type, bool normalized,
                              int stride, int offset);
  // bind, then glDrawElements of `count` indices from byte `offset`.
  void drawElements(GLenum mode, int count, GLenum type, int offset);

  bool usesGlBuffer() const { return useGlBuffer_; }
  GLuint getGlName() const { return glBuffer_.getName(); }

 private:
  // The pointer GL gets for a byte offset: into the GL buffer, or into client memory.
  const void* pointerAt(int offset) const;

  Usage usage_;
  gl::GlBufferObject glBuffer_;
  bool useGlBuffer_;
  const std::vector<uint8_t>* data_;
  bool dirty_ = true;
  GLenum target_;
};

}  // namespace plimo::renderer
