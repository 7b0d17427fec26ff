// Fonts: one FreeType face over font-file bytes held in memory, sized so that its metrics and
// HarfBuzz's positions are font units, and a cache of glyph outlines in layout units. Font bytes
// come from effect packages, so anything FreeType cannot open gives no font rather than an
// error; the built-in fallback font "_empty_" always opens.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/ui/text/Glyph.h"

namespace plimo::scene {

// The face and the share of the library that must outlive it; the face is released first.
struct FXENGINE_EXPORT FontFace {
  std::shared_ptr<FT_LibraryRec_> library;
  std::shared_ptr<FT_FaceRec_> face;
};

// Always owned by a std::shared_ptr. Requires: used by one thread at a time (the face and the
// glyph cache are not locked).
class FXENGINE_EXPORT Font {
 public:
  // FT_Init_FreeType; a failure is a soft error and the (null) handle is returned all the same.
  static std::shared_ptr<FT_LibraryRec_> newLibrary();
  // Null for empty bytes (FreeType is not called), bytes FreeType cannot open, or a character
  // size it refuses.
  static std::shared_ptr<Font> create(std::shared_ptr<FT_LibraryRec_> library, std::string name,
                                      std::vector<uint8_t> bytes);
  // The built-in fallback font, named "_empty_".
  static std::shared_ptr<Font> createEmpty(std::shared_ptr<FT_LibraryRec_> library);

  // The glyph of `index`, loaded once per index and cached; outlines without area give a copy of
  // the shared empty glyph, glyphs FreeType cannot load an empty outline with empty bounds. The
  // cache does not own the font: the returned glyph holds `font` itself.
  static text::Glyph getGlyph(const std::shared_ptr<Font>& font, uint32_t index);

  FT_Face face() const { return face_->face.get(); }
  const std::string& name() const { return name_; }

  Font(std::shared_ptr<FontFace> face, std::string name, std::vector<uint8_t> bytes);
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

 private:
  struct CachedGlyph {
    bool empty = true;
    std::shared_ptr<msdfgen::Shape> shape;
    math::Box2 bounds = math::Box2::empty();
  };

  // The face reads these bytes for its whole life: declared first, destroyed last.
  std::vector<uint8_t> bytes_;
  std::shared_ptr<FontFace> face_;
  std::string name_;
  std::unordered_map<uint32_t, CachedGlyph> glyphs_;
};

}  // namespace plimo::scene
