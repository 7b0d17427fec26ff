// Glyph outlines from a FreeType face: loaded unscaled (font units) by glyph index and turned
// into a shape whose coordinates are font units / 64, the unit of HarfBuzz positions over a face
// whose character size is its units per em.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

#include "msdfgen/MsdfgenExport.h"
#include "msdfgen/Shape.h"

namespace msdfgen {

// Appends the glyph's contours to `output`; false (output unchanged) when FreeType cannot load
// the glyph or its outline. Zero-length lines are dropped. Requires: `face` is used by one
// thread at a time.
MSDFGEN_EXPORT bool loadGlyph(Shape& output, FT_Face face, uint32_t glyphIndex);

}  // namespace msdfgen
