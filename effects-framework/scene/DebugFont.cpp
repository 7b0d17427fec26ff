/*
 * Looks up glyphs in the generated tables and builds the GPU objects that draw them. The
 * constructor loads the atlas through its storage, then hands the texture to the text material,
 * while the background material needs only a constant color.
 */
#include "effects-framework/scene/DebugFont.h"

#include <GLES2/gl2.h>

#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::scene {

// Four bytes, two 16-bit fields and two more bytes fill 10 bytes without padding.
static_assert(sizeof(DebugGlyph) == 10, "glyph records are 10 bytes");

const DebugGlyph* DebugFont::glyph(uint8_t code) {
  // The sum is 32 + 95 = 127, so 126 is the last accepted code and maps to index 94.
  if (code < kFirstCode || code >= kFirstCode + kGlyphCount) return nullptr;
  return &debugfont::kGlyphs[code - kFirstCode];
}

const uint16_t* DebugFont::atlasTexels() { return debugfont::kAtlasTexels; }

// The texel sizes convert atlas texels to texture coordinates: at 1/118 per texel, x = 59 lies at
// 0.5.
DebugFontResources::DebugFontResources(renderer::RenderContext& context)
    : WithRenderContext(context),
      atlasStorage(std::make_unique<renderer::InPlaceImageTextureStorage>(
          context, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, DebugFont::kAtlasWidth,
          DebugFont::kAtlasHeight, DebugFont::atlasTexels(), false)),
      atlasTexture(fx::model::render::makeTexture(context)),
      textMaterial(std::make_shared<renderer::Material>(context)),
      backgroundMaterial(std::make_shared<renderer::Material>(context)),
      texelWidth(1.0f / static_cast<float>(DebugFont::kAtlasWidth)),
      texelHeight(1.0f / static_cast<float>(DebugFont::kAtlasHeight)) {
  atlasStorage->loadTexture(*atlasTexture);
  atlasTexture->setFilterMode(GL_NEAREST, GL_NEAREST);
  textMaterial->setSamplerTexture(0, atlasTexture);
  textMaterial->setDepthTestEnabled(false);
  textMaterial->setDepthWriteEnabled(false);
  textMaterial->setShader(fx::model::render::createMaterialTextureShader());
  backgroundMaterial->setShader(fx::model::render::createShapeTextureShader(
      renderer::ConstantColorInput(0.0f, 0.0f, 0.0f, 0.5f)));
  backgroundMaterial->setDepthTestEnabled(false);
  backgroundMaterial->setDepthWriteEnabled(false);
}

DebugFontResources::~DebugFontResources() = default;

}  // namespace plimo::scene
