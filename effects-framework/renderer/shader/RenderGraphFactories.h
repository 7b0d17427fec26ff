// The small factories of render-graph construction that the material, the shapes, the passes and
// the debug font call: the material's texture shader, the opaque copy of the passes, a shape's
// plain-colour shader and an empty texture. They live beside the shaders so that the scene's
// shapes reach them without calling upwards.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/shader/MaterialInputs.h"
#include "effects-framework/renderer/shader/TextureShader.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace plimo::fx::model::render {

// A new shader with an AlphaTextureInput as "base".
FXENGINE_EXPORT std::shared_ptr<renderer::TextureShader> createMaterialTextureShader();
// A new shader with a ReplaceTextureInput as "base": sampler unit 0 drawn unblended.
FXENGINE_EXPORT std::shared_ptr<renderer::TextureShader> createOpaqueCopyShader();
// A new shader with a copy of `input` as "base": one variant per colour input (alpha, add,
// subtract, multiply, screen, replace, colour paint), each setting its own blend function.
template <typename Input>
std::shared_ptr<renderer::TextureShader> createMaterialTextureShader(Input input) {
  auto shader = std::make_shared<renderer::TextureShader>();
  shader->setVariable("base", std::make_shared<Input>(std::move(input)));
  return shader;
}
// A new shader with a copy of `color` as "base".
FXENGINE_EXPORT std::shared_ptr<renderer::TextureShader> createShapeTextureShader(
    const renderer::ConstantColorInput& color);
// A new texture on `context` with nothing uploaded.
FXENGINE_EXPORT std::shared_ptr<renderer::Texture> makeTexture(renderer::RenderContext& context);

}  // namespace plimo::fx::model::render
