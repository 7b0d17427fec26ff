/*
 * Holds what a text shape needs to draw from the atlas, locking the tables afresh for each lookup.
 */
#include "effects-framework/scene/ui/text/GlyphAtlasRef.h"

#include "effects-framework/scene/ui/text/GlyphTables.h"

namespace plimo::scene::text {

// With 48-pixel cells the margin scale is 1 / 46, about 0.0217. The cell size must be greater than
// 2.
GlyphAtlasRef::GlyphAtlasRef(std::weak_ptr<detail::GlyphTables> tables, int cellSize,
                             std::shared_ptr<renderer::Texture> texture,
                             std::shared_ptr<void> glyphs)
    : tables_(std::move(tables)),
      marginScale_(1.0f / static_cast<float>(cellSize - 2)),
      texture_(std::move(texture)),
      glyphs_(std::move(glyphs)) {}

// Returned by value, since the tables may be destroyed as soon as the lock ends.
glm::vec4 GlyphAtlasRef::getTextureRect(const Glyph& glyph) const {
  const std::shared_ptr<detail::GlyphTables> tables = tables_.lock();
  return tables ? tables->getTextureRect(glyph) : glm::vec4(0.0f);
}

}  // namespace plimo::scene::text
