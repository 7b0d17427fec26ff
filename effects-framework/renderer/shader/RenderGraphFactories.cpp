/*
 * Builds shaders and textures for callers, each shader receiving its one input under the name
 * "base".
 */
#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::fx::model::render {

std::shared_ptr<renderer::TextureShader> createMaterialTextureShader() {
  auto shader = std::make_shared<renderer::TextureShader>();
  shader->setVariable("base", std::make_shared<renderer::AlphaTextureInput>());
  return shader;
}

// The input still wires "u_Alpha", which changes the written values but mixes nothing with the
// destination.
std::shared_ptr<renderer::TextureShader> createOpaqueCopyShader() {
  auto shader = std::make_shared<renderer::TextureShader>();
  shader->setVariable("base", std::make_shared<renderer::ReplaceTextureInput>());
  return shader;
}

// The colour is copied into a new input, so the caller's object need not outlive the call.
std::shared_ptr<renderer::TextureShader> createShapeTextureShader(
    const renderer::ConstantColorInput& color) {
  auto shader = std::make_shared<renderer::TextureShader>();
  shader->setVariable("base", std::make_shared<renderer::ConstantColorInput>(color));
  return shader;
}

std::shared_ptr<renderer::Texture> makeTexture(renderer::RenderContext& context) {
  return std::make_shared<renderer::Texture>(context);
}

}  // namespace plimo::fx::model::render
