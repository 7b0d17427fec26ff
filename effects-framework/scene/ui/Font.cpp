/*
 * Opens fonts from memory with FreeType and turns their glyphs into outlines that are loaded on
 * first use and then served from a per-font cache. The library handle is shared: each face keeps a
 * reference to it, so callers may drop theirs while fonts live. Creation reports failure as null,
 * whereas a glyph lookup always returns some glyph.
 */
#include "effects-framework/scene/ui/Font.h"

#include <cfloat>

#include <msdfgen/FreetypeImport.h>
#include <msdfgen/Shape.h>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/scene/ui/FallbackFont.h"

namespace plimo::scene {

std::shared_ptr<FT_LibraryRec_> Font::newLibrary() {
  FT_Library library = nullptr;
  const FT_Error error = FT_Init_FreeType(&library);
  PLIMO_SOFT_ASSERT(error == 0);
  return std::shared_ptr<FT_LibraryRec_>(library, [](FT_Library l) {
    // A shared_ptr built from a null pointer with a deleter still calls that deleter, so a failed
    // start reaches this check.
    if (l) FT_Done_FreeType(l);
  });
}

Font::Font(std::shared_ptr<FontFace> face, std::string name, std::vector<uint8_t> bytes)
    : bytes_(std::move(bytes)), face_(std::move(face)), name_(std::move(name)) {
  glyphs_.max_load_factor(1.0f);
}

std::shared_ptr<Font> Font::create(std::shared_ptr<FT_LibraryRec_> library, std::string name,
                                   std::vector<uint8_t> bytes) {
  if (bytes.empty() || !library) return nullptr;
  FT_Face rawFace = nullptr;
  if (FT_New_Memory_Face(library.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                         &rawFace) != 0) {
    return nullptr;
  }
  auto holder = std::make_shared<FontFace>();
  holder->library = std::move(library);
  // From here the raw face has an owner, so the early return below releases it too.
  holder->face = std::shared_ptr<FT_FaceRec_>(rawFace, [](FT_Face f) { FT_Done_Face(f); });
  // One pixel per 64 font units: scaled metrics and shaping positions are font units in 26.6.
  if (FT_Set_Char_Size(rawFace, 0, rawFace->units_per_EM, 72, 72) != 0) return nullptr;
  // Moving the vector keeps its buffer, which the face already reads.
  return std::make_shared<Font>(std::move(holder), std::move(name), std::move(bytes));
}

std::shared_ptr<Font> Font::createEmpty(std::shared_ptr<FT_LibraryRec_> library) {
  const std::vector<uint8_t>& bytes = fallbackFontBytes();
  return create(std::move(library), "_empty_", std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

text::Glyph Font::getGlyph(const std::shared_ptr<Font>& font, uint32_t index) {
  if (!font) {
    PLIMO_SOFT_ASSERT(font != nullptr);
    return text::emptyGlyph;
  }
  auto found = font->glyphs_.find(index);
  if (found == font->glyphs_.end()) {
    CachedGlyph entry;
    auto shape = std::make_shared<msdfgen::Shape>();
    // Cleared before loading, so a failed load is cached as well and not tried again on each
    // lookup.
    entry.empty = false;
    if (msdfgen::loadGlyph(*shape, font->face(), index)) {
      shape->normalize();
      double left = DBL_MAX, bottom = DBL_MAX, right = -DBL_MAX, top = -DBL_MAX;
      shape->bounds(left, bottom, right, top);
      // An outline without contours, such as a space, leaves the starting extremes in place, so
      // left is still DBL_MAX and right -DBL_MAX.
      if (left >= right || bottom >= top) {
        entry = CachedGlyph{};
      } else {
        entry.bounds = {static_cast<float>(left), static_cast<float>(bottom),
                        static_cast<float>(right), static_cast<float>(top)};
        entry.shape = std::move(shape);
      }
    } else {
      entry.shape = std::move(shape);
    }
    found = font->glyphs_.emplace(index, std::move(entry)).first;
  }
  const CachedGlyph& cached = found->second;
  if (cached.empty) return text::emptyGlyph;
  // The font is added here and not in the cache, where a shared_ptr to it would form a cycle and
  // keep the font alive forever.
  return text::Glyph{index, font, cached.shape, cached.bounds};
}

}  // namespace plimo::scene
