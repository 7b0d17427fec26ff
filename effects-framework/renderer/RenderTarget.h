// Render targets: what the renderer draws into. CustomRenderTarget is an off-screen framebuffer
// with a colour texture and a 16-bit depth buffer; CurrentRenderTarget stands for the framebuffer
// and viewport the host had bound; FramebufferBindingSaver restores the bindings it found.
#pragma once

#include <cstdint>
#include <memory>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/gl/GlObject.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace plimo::renderer {

// Requires: the GL thread.
class FXENGINE_EXPORT IRenderTarget {
 public:
  // Binds the framebuffer and sets the viewport.
  virtual void bind() = 0;
  virtual int getWidth() const = 0;
  virtual int getHeight() const = 0;
  virtual ~IRenderTarget();
};

class FXENGINE_EXPORT CustomRenderTarget : public IRenderTarget, public WithRenderContext {
 public:
  // Leaves the framebuffer and renderbuffer bindings as they were. A framebuffer that GL reports
  // incomplete is logged as an error through the context's logger; the target is still usable
  // as far as GL allows.
  CustomRenderTarget(RenderContext& context, int width, int height,
                     Texture::FrameBufferFormat format);
  ~CustomRenderTarget() override;

  // The colour attachment; the same object on every call.
  std::shared_ptr<Texture> texture() const { return colorTexture_; }

  void bind() override;
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }

 private:
  int32_t width_;
  int32_t height_;
  std::shared_ptr<Texture> colorTexture_;
  gl::GlFramebufferObject framebuffer_;
  gl::GlRenderbufferObject renderbuffer_;
};

// A snapshot of the framebuffer binding and viewport at construction; owns no GL object.
class FXENGINE_EXPORT CurrentRenderTarget : public IRenderTarget, public WithRenderContext {
 public:
  explicit CurrentRenderTarget(RenderContext& context);

  // Restores exactly the snapshot.
  void bind() override;
  int getWidth() const override { return viewport_[2]; }
  int getHeight() const override { return viewport_[3]; }

 private:
  int32_t framebuffer_ = 0;
  int32_t viewport_[4] = {0, 0, 0, 0};
};

// Scope object: binds back the framebuffer and renderbuffer found at construction.
class FXENGINE_EXPORT FramebufferBindingSaver : public WithRenderContext {
 public:
  explicit FramebufferBindingSaver(RenderContext& context);
  ~FramebufferBindingSaver();
  FramebufferBindingSaver(const FramebufferBindingSaver&) = delete;
  FramebufferBindingSaver& operator=(const FramebufferBindingSaver&) = delete;

 private:
  GLint framebuffer_ = 0;
  GLint renderbuffer_ = 0;
};

}  // namespace plimo::renderer
