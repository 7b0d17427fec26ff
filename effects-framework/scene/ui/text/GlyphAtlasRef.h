// The handle through which a text shape reads the glyph atlas: texture coordinates of its glyphs
// and the atlas texture. While it lives it keeps its glyphs' regions; it reaches the atlas's
// tables weakly, so it stays safe (and finds no glyph) once the atlas is gone.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/Texture.h"
#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene::text {

namespace detail {
class GlyphTables;
}  // namespace detail

class FXENGINE_EXPORT GlyphAtlasRef {
 public:
  // `glyphs` is a glyph-set token of the atlas that owns `tables`.
  GlyphAtlasRef(std::weak_ptr<detail::GlyphTables> tables, int cellSize,
                std::shared_ptr<renderer::Texture> texture, std::shared_ptr<void> glyphs);

  // The glyph's (minU, minV, maxU, maxV) in the atlas texture; all zero without a region or an
  // atlas.
  glm::vec4 getTextureRect(const Glyph& glyph) const;
  const std::shared_ptr<renderer::Texture>& getTexture() const { return texture_; }
  // 1 / (cell size − 2): the fraction of a glyph quad's larger side by which it grows.
  float getMarginScale() const { return marginScale_; }

 private:
  std::weak_ptr<detail::GlyphTables> tables_;
  float marginScale_;
  std::shared_ptr<renderer::Texture> texture_;
  std::shared_ptr<void> glyphs_;
};

}  // namespace plimo::scene::text
