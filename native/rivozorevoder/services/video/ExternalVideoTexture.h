// One decoded video frame as a renderer texture: the name, target and coordinate transform of a
// GL texture that the Java player owns. No GL call but the bind, and no GL object of its own.
#pragma once

#include <array>
#include <memory>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "effects-framework/renderer/texture/BaseTexture.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT ExternalVideoTexture : public renderer::BaseTexture {
 public:
  static std::shared_ptr<ExternalVideoTexture> create(renderer::RenderContext& context);
  explicit ExternalVideoTexture(renderer::RenderContext& context);

  // Binds to the active unit, past the state cache: the player rebinds the name behind it.
  void bind(int samplerIndex) override;
  glm::mat4 getSamplerTransform() override;
  glm::vec4 getRegion() override;
  int getSamplerCount() override;
  std::unique_ptr<renderer::ShaderComponents> createSamplerComponents(int samplerIndex) override;

  // Set before the texture is published, never after.
  void setTextureName(GLuint name) { textureName_ = name; }
  void setTarget(GLenum target) { target_ = target; }
  // Stores flip * matrix: the player's transform, then t -> 1 - t. Column-major.
  void setFrameTransform(const std::array<float, 16>& matrix);

  GLuint getTextureName() const { return textureName_; }
  GLenum getTarget() const { return target_; }

 private:
  glm::mat4 texCoordTransform_{1.0f};
  GLuint textureName_ = 0;
  GLenum target_ = GL_TEXTURE_EXTERNAL_OES;
};

}  // namespace plimo::services::android
