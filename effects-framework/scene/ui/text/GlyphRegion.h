// What a rasteriser hands back for one glyph: the glyph, its 48 × 48 multi-channel distance
// field (row 0 at the glyph's bottom) and the rectangle of the field that the glyph's quad shows.
#pragma once

#include <glm/glm.hpp>
#include <msdfgen/Bitmap.h>

#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene::text::detail {

struct GlyphRegion {
  Glyph glyph;
  msdfgen::Bitmap<msdfgen::FloatRGB> bitmap;
  // Bitmap pixels: left, first row, right, last row.
  glm::vec4 rect{0.0f};
};

}  // namespace plimo::scene::text::detail
