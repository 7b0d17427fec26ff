// The preview's shader for a texture that comes as one RGBA image (format 0) or as a luminance
// plane with an interleaved chroma plane (format 1), from literal GLSL instead of composed
// components. Which channels hold Y, U and V depends on GL_EXT_texture_rg.
#pragma once

#include <string>
#include <utility>

#include "effects-framework/renderer/gl/GlStateCache.h"
#include "effects-framework/renderer/shader/TextureShader.h"

namespace immersive::preview {

class CameraTextureShader : public plimo::renderer::TextureShader {
 public:
  // Copies `gl`; any format is accepted here, one other than 0 or 1 fails at composition.
  CameraTextureShader(const plimo::gl::GlContext& gl, int format);
  ~CameraTextureShader() override;

  std::pair<std::string, std::string> composeShaderCode() override;
  std::string getSamplerUniformName(int index) const override;
  std::string getSamplerTransformUniformName(int index) const override;

  virtual std::string vertexSource() const;
  // Throws std::runtime_error "unhandled value" for a format other than 0 or 1. Reads the
  // extension string of `gl` (asking GL once when it holds none).
  virtual std::string fragmentSource(plimo::gl::GlContext& gl, int format) const;

  int format() const { return format_; }
  // The copy taken at construction.
  const plimo::gl::GlContext& glContext() const { return gl_; }

 private:
  plimo::gl::GlContext gl_;
  int format_;
};

// The extension string of `gl`, read from GL (one counted call) and cached when it holds none.
std::string glExtensions(plimo::gl::GlContext& gl);

}  // namespace immersive::preview
