/*
 * Describes a player's GL texture to the renderer. The setters fill in name, target and transform;
 * afterwards the renderer binds the texture and asks for shader components that match the target.
 */
#include "native/rivozorevoder/services/video/ExternalVideoTexture.h"

#include <glm/gtc/type_ptr.hpp>

#include "effects-framework/renderer/gl/GlCall.h"
#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::services::android {

namespace {

// (s, t, r, 1) -> (s, 1 - t, r + 1, 1): the scale by (1, -1, 1) after the translation by
// (0, -1, 1).
glm::mat4 frameFlip() {
  // glm indexes the column first, so flip[3] is the translation: t = 0.25 becomes -0.25 + 1 =
  // 0.75.
  glm::mat4 flip(1.0f);
  flip[1][1] = -1.0f;
  flip[3][1] = 1.0f;
  flip[3][2] = 1.0f;
  return flip;
}

}  // namespace

std::shared_ptr<ExternalVideoTexture> ExternalVideoTexture::create(
    renderer::RenderContext& context) {
  return std::make_shared<ExternalVideoTexture>(context);
}

ExternalVideoTexture::ExternalVideoTexture(renderer::RenderContext& context)
    : BaseTexture(context) {}

void ExternalVideoTexture::bind(int /*samplerIndex*/) {
  renderer::gl::bindTexture(getGl(), target_, textureName_);
}

glm::mat4 ExternalVideoTexture::getSamplerTransform() { return texCoordTransform_; }

glm::vec4 ExternalVideoTexture::getRegion() { return glm::vec4(0.0f, 0.0f, 1.0f, 1.0f); }

int ExternalVideoTexture::getSamplerCount() { return 1; }

std::unique_ptr<renderer::ShaderComponents> ExternalVideoTexture::createSamplerComponents(
    int /*samplerIndex*/) {
  auto components = std::make_unique<renderer::ShaderComponents>();
  components->setStageComponent(renderer::kVertexStage,
                                std::make_shared<renderer::TexCoordTransformer>());
  // An external OES texture can only be read through its own sampler type in GLSL, so the fragment
  // component has to follow the target. Set the target before the components are made.
  if (target_ == GL_TEXTURE_EXTERNAL_OES) {
    components->setStageComponent(renderer::kFragmentStage,
                                  std::make_shared<renderer::TextureSamplerExternal>());
  } else {
    components->setStageComponent(renderer::kFragmentStage,
                                  std::make_shared<renderer::TextureSampler>());
  }
  return components;
}

void ExternalVideoTexture::setFrameTransform(const std::array<float, 16>& matrix) {
  // With column vectors the right-hand matrix acts first, so the flip works on coordinates the
  // player has already transformed.
  texCoordTransform_ = frameFlip() * glm::make_mat4(matrix.data());
}

}  // namespace plimo::services::android
