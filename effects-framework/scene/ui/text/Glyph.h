// One glyph of one font as text shaping, layout and the glyph atlas pass it around: its index in
// the font, the font (shared, so a glyph keeps its font usable), its outline in layout units
// (font units / 64) and the outline's bounds. Glyphs are keys by font address and index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"

namespace msdfgen {
class Shape;
}  // namespace msdfgen

namespace plimo::scene {
class Font;
}  // namespace plimo::scene

namespace plimo::scene::text {

struct FXENGINE_EXPORT Glyph {
  uint32_t index = 0;
  std::shared_ptr<Font> font;
  // Never changed once the font has cached it, so other threads may read it.
  std::shared_ptr<msdfgen::Shape> shape;
  // The empty box when the outline has no area.
  math::Box2 bounds = math::Box2::empty();
};

// Same font object and index; outline and bounds take no part.
inline bool operator==(const Glyph& a, const Glyph& b) {
  return a.font.get() == b.font.get() && a.index == b.index;
}
inline bool operator!=(const Glyph& a, const Glyph& b) { return !(a == b); }

// The index XOR the low 32 bits of the font's address.
struct GlyphHash {
  size_t operator()(const Glyph& glyph) const {
    const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(glyph.font.get()));
    return glyph.index ^ address;
  }
};

// Index 0, no font, no outline, the empty box: what every outline without area becomes.
// Initialised at compile time (Glyph.cpp), so it holds its value before any code runs.
FXENGINE_EXPORT extern const Glyph emptyGlyph;

// "…" (U+2026) in UTF-8: the text that ends truncated text.
inline constexpr char ellipsis[] = "\xE2\x80\xA6";

}  // namespace plimo::scene::text
