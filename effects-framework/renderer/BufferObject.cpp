/*
 * Passes a stream's bytes to GL for attributes and indexed draws. Both calls go through bind,
 * which uploads changed bytes first, and then take their address from pointerAt.
 */
#include "effects-framework/renderer/BufferObject.h"

#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {
namespace {

GLenum glUsageHint(BufferObject::Usage usage) {
  switch (usage) {
    case BufferObject::kStatic:
      return GL_STATIC_DRAW;
    case BufferObject::kDynamic:
      return GL_DYNAMIC_DRAW;
    case BufferObject::kStream:
      return GL_STREAM_DRAW;
  }
  return 0;
}

}  // namespace

BufferObject::BufferObject(RenderContext& context, const std::vector<uint8_t>* data,
                           bool useGlBuffer, Usage usage, GLenum target)
    : WithRenderContext(context),
      usage_(usage),
      glBuffer_(context, useGlBuffer),
      useGlBuffer_(useGlBuffer),
      data_(data),
      target_(target) {}

void BufferObject::upload() {
  if (!dirty_) return;
  dirty_ = false;
  // The flag is cleared in client-memory mode as well, where there is nothing to upload.
  if (!useGlBuffer_) return;
  // glBufferData writes to the buffer bound to the target, so the bind must come first.
  gl::cachedBindBuffer(getGl(), target_, glBuffer_.getName());
  gl::bufferData(getGl(), target_, static_cast<GLsizeiptr>(data_->size()), data_->data(),
                 glUsageHint(usage_));
}

void BufferObject::bind() {
  upload();
  // Client memory: GL would take the pointer as an offset into whatever buffer is still bound.
  gl::cachedBindBuffer(getGl(), target_, useGlBuffer_ ? glBuffer_.getName() : 0);
}

const void* BufferObject::pointerAt(int offset) const {
  // Integer arithmetic: the client pointer of an empty vector may be null.
  const uintptr_t base = useGlBuffer_ ? 0 : reinterpret_cast<uintptr_t>(data_->data());
  // For offset 12, GL gets the value 12 with a GL buffer and the address of byte 12 of the data
  // without one.
  return reinterpret_cast<const void*>(base +
                                       static_cast<uintptr_t>(static_cast<intptr_t>(offset)));
}

void BufferObject::setVertexAttribPointer(int location, int components, GLenum type,
                                          bool normalized, int stride, int offset) {
  // GL records the buffer bound at the time of the pointer call, so binding afterwards would leave
  // the attribute on another buffer.
  bind();
  gl::vertexAttribPointer(getGl(), static_cast<GLuint>(location), components, type,
                          normalized ? GL_TRUE : GL_FALSE, stride, pointerAt(offset));
}

void BufferObject::drawElements(GLenum mode, int count, GLenum type, int offset) {
  bind();
  gl::drawElements(getGl(), mode, count, type, pointerAt(offset));
}

}  // namespace plimo::renderer
