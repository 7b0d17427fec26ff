// Composing a texture-sampling shader with the material's TextureShader (sampler slot 0 from a
// texture's own shader components, extra colour components appended as an input would) and
// drawing one full-target quad with it, for tests that read textures back.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/shader/TextureShader.h"
#include "effects-framework/renderer/texture/ITexture.h"

namespace testsupport {

struct ComposedShader {
  std::shared_ptr<plimo::renderer::TextureShader> shader;
  std::string vertex;
  std::string fragment;
};

// Slot 0 gets `slot0` (a texture's set) with `units`; an empty set leaves the grey placeholder.
// `extraColors` are appended to the colour chain in order, the last one writing gl_FragColor.
ComposedShader composeTexturedShader(
    std::shared_ptr<plimo::renderer::ShaderComponents> slot0, std::vector<int> units = {0},
    std::vector<plimo::renderer::ShaderComponentPtr> extraColors = {});

// Composes with the texture's components, links, binds the texture to unit 0 and draws a quad
// covering the bound framebuffer (texture coordinates 0 to 1, v = 0 at the bottom). Returns
// false when the program did not link.
bool drawTexturedQuad(plimo::renderer::RenderContext& context, plimo::renderer::ITexture& texture);

}  // namespace testsupport
