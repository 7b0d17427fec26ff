// The bitmap font compiled into the engine for its debug text (the viewport's statistics): a
// table of 95 glyphs for the printable ASCII codes 32 to 126 and one 118 x 123 RGBA5551 atlas,
// both drawn at build time. DebugFontResources are the GPU objects built from it per viewport.
#pragma once

#include <cstdint>
#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/Material.h"
#include "effects-framework/renderer/RenderContext.h"
#include "effects-framework/renderer/texture/InPlaceImageTextureStorage.h"
#include "effects-framework/renderer/texture/Texture.h"

namespace plimo::scene {

// One glyph, in texels of the atlas and font units of the line.
struct DebugGlyph {
  uint8_t code;
  uint8_t width;
  uint8_t height;
  // To the next pen position.
  uint8_t advance;
  // The glyph's rectangle in the atlas, rows from the top of the image.
  uint16_t x;
  uint16_t y;
  // From the pen position, and from the top of the line.
  int8_t xOffset;
  uint8_t yOffset;
};

class FXENGINE_EXPORT DebugFont {
 public:
  static constexpr uint8_t kGlyphCount = 95;
  static constexpr uint8_t kFirstCode = 32;
  static constexpr uint8_t kGlyphHeight = 14;
  static constexpr uint8_t kLineHeight = 20;
  static constexpr uint32_t kAtlasWidth = 118;
  static constexpr uint32_t kAtlasHeight = 123;

  // The glyph of a code from 32 to 126; null for every other code.
  static const DebugGlyph* glyph(uint8_t code);
  // The height from which glyphs are placed.
  static uint8_t glyphHeight() { return kGlyphHeight; }
  // 118 x 123 texels, GL_RGBA with GL_UNSIGNED_SHORT_5_5_5_1, row 0 uploaded first.
  static const uint16_t* atlasTexels();
};

// Built once per viewport on its render context and shared by its debug text shapes.
// Requires: the GL thread.
class FXENGINE_EXPORT DebugFontResources : public renderer::WithRenderContext {
 public:
  explicit DebugFontResources(renderer::RenderContext& context);
  ~DebugFontResources();

  // Over the built-in texels, which are not copied.
  std::unique_ptr<renderer::InPlaceImageTextureStorage> atlasStorage;
  // Nearest filtering: glyphs are drawn texel for texel.
  std::shared_ptr<renderer::Texture> atlasTexture;
  // The atlas through the alpha-blended texture shader, no depth test or write.
  std::shared_ptr<renderer::Material> textMaterial;
  // Black at alpha 0.5, no depth test or write.
  std::shared_ptr<renderer::Material> backgroundMaterial;
  float texelWidth;
  float texelHeight;
};

namespace debugfont {
// Written by the generator.
extern const DebugGlyph kGlyphs[DebugFont::kGlyphCount];
extern const uint16_t kAtlasTexels[DebugFont::kAtlasWidth * DebugFont::kAtlasHeight];
}  // namespace debugfont

}  // namespace plimo::scene
