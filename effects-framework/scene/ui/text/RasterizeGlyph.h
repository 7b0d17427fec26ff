// The glyph atlas's default rasteriser: one outline into a 48 × 48 multi-channel signed-distance
// field with a 2-pixel border, the field flipped when the outline winds the other way round.
// Stateless, so any number of calls may run at once on executor threads.
#pragma once

#include <msdfgen/Shape.h>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/ui/text/GlyphRegion.h"

namespace plimo::scene::text {

inline constexpr int kGlyphBitmapSize = 48;

// Reads only the glyph's bounds; `shape` is the caller's copy and gets its edge colours here. The
// rect never reaches past the bitmap: glyphs too large for the border are cut at its edge.
FXENGINE_EXPORT detail::GlyphRegion rasterizeGlyph(const Glyph& glyph, msdfgen::Shape shape);

}  // namespace plimo::scene::text
