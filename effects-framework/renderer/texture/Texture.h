// The renderer's ordinary GL 2D texture: one GL name, the size of the image last uploaded, whether
// its pixels are alpha-premultiplied, and the shader components that sample it. Level 0 only.
#pragma once

#include <cstdint>
#include <memory>

#include <GLES2/gl2.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/gl/GlObject.h"
#include "effects-framework/renderer/texture/BaseTexture.h"

namespace plimo::renderer {

class FXENGINE_EXPORT Texture : public BaseTexture {
 public:
  // The colour format of a render-target texture; any value other than RGB means RGBA.
  enum FrameBufferFormat : int32_t {
    RGB = 0,
    RGBA = 1,
  };

  // Generates the GL name; nothing is bound or allocated.
  explicit Texture(RenderContext& context);

  // glBindTexture of GL_TEXTURE_2D; a Texture has one sampler.
  void bind(int samplerIndex) override;
  glm::mat4 getSamplerTransform() override { return samplerTransform_; }
  glm::vec4 getRegion() override { return glm::vec4(0.0f, 0.0f, 1.0f, 1.0f); }
  int getSamplerCount() override { return 1; }
  // A TexCoordTransformer for the vertex stage; for the fragment stage a container of a
  // TextureSampler, followed by NormalizeColor when the pixels are premultiplied.
  std::unique_ptr<ShaderComponents> createSamplerComponents(int samplerIndex) override;

  // Each binds the texture first.
  void setWrapMode(int wrapS, int wrapT);
  void setFilterMode(int magFilter, int minFilter);

  void setWidth(int width) { width_ = width; }
  void setHeight(int height) { height_ = height; }
  void setPremultiplied(bool premultiplied) { premultiplied_ = premultiplied; }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  bool isPremultiplied() const { return premultiplied_; }
  GLuint getGlName() const { return glTexture_.getName(); }

  // Allocates an unfilled RGB or RGBA image with linear filtering and clamp-to-edge wrapping and
  // attaches it as colour attachment 0 of the bound framebuffer. Width and height stay unchanged.
  void allocateForFrameBuffer(int width, int height, FrameBufferFormat format);

 private:
  gl::GlTextureObject glTexture_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool premultiplied_ = false;
  glm::mat4 samplerTransform_{1.0f};
};

}  // namespace plimo::renderer
