/*
 * Directs drawing to an off-screen framebuffer or back to the one that was bound earlier. A caller
 * takes a CurrentRenderTarget before binding a custom target, then binds the snapshot to return.
 * The types share GL's current bindings as state, so the moment each object is constructed decides
 * what it captures.
 */
#include "effects-framework/renderer/RenderTarget.h"

#include "effects-framework/renderer/gl/GlCall.h"

namespace plimo::renderer {

IRenderTarget::~IRenderTarget() = default;

CustomRenderTarget::CustomRenderTarget(RenderContext& context, int width, int height,
                                       Texture::FrameBufferFormat format)
    : WithRenderContext(context),
      width_(width),
      height_(height),
      framebuffer_(context),
      renderbuffer_(context) {
  // Declared before the binds, so its destructor puts the old bindings back on every exit from
  // this body, including an exception from the texture allocation.
  FramebufferBindingSaver saver(context);
  gl::bindFramebuffer(getGl(), GL_FRAMEBUFFER, framebuffer_.getName());
  gl::bindRenderbuffer(getGl(), GL_RENDERBUFFER, renderbuffer_.getName());
  colorTexture_ = std::make_shared<Texture>(context);
  colorTexture_->allocateForFrameBuffer(width, height, format);
  // Storage and attachment calls act on whatever is bound, so they depend on the two binds above.
  gl::renderbufferStorage(getGl(), GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
  gl::framebufferRenderbuffer(getGl(), GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffer_.getName());
  // Asked while the new framebuffer is still bound; once the saver has run, the answer would
  // describe the caller's framebuffer.
  const GLenum status = gl::checkFramebufferStatus(getGl(), GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    getLogger().log(platform::LogLevel::Error,
                    "CustomRenderTarget: framebuffer of %dx%d is incomplete, status 0x%04X", width,
                    height, status);
  }
}

// The members go in reverse order: renderbuffer, framebuffer, then the texture reference.
CustomRenderTarget::~CustomRenderTarget() = default;

// Does not remember the previous target or viewport.
void CustomRenderTarget::bind() {
  gl::bindFramebuffer(getGl(), GL_FRAMEBUFFER, framebuffer_.getName());
  gl::viewport(getGl(), 0, 0, width_, height_);
}

CurrentRenderTarget::CurrentRenderTarget(RenderContext& context) : WithRenderContext(context) {
  GLint framebuffer = 0;
  gl::getIntegerv(getGl(), GL_FRAMEBUFFER_BINDING, &framebuffer);
  framebuffer_ = framebuffer;
  GLint viewport[4] = {0, 0, 0, 0};
  gl::getIntegerv(getGl(), GL_VIEWPORT, viewport);
  // All four values are kept, so a viewport of {10, 20, 640, 480} reports a size of 640 by 480 and
  // is bound again with its offset.
  for (int i = 0; i < 4; ++i) viewport_[i] = viewport[i];
}

void CurrentRenderTarget::bind() {
  gl::bindFramebuffer(getGl(), GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
  gl::viewport(getGl(), viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

// The viewport is not saved, so code in the scope that changes it must restore it itself.
FramebufferBindingSaver::FramebufferBindingSaver(RenderContext& context)
    : WithRenderContext(context) {
  gl::getIntegerv(getGl(), GL_FRAMEBUFFER_BINDING, &framebuffer_);
  gl::getIntegerv(getGl(), GL_RENDERBUFFER_BINDING, &renderbuffer_);
}

FramebufferBindingSaver::~FramebufferBindingSaver() {
  gl::bindFramebuffer(getGl(), GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
  gl::bindRenderbuffer(getGl(), GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer_));
}

}  // namespace plimo::renderer
