// Text shaping: one paragraph of UTF-8 becomes one line of positioned glyphs of one font,
// grouped into words, through HarfBuzz over the font's FreeType face. Invalid UTF-8 and
// characters the font lacks shape like any other text (replacement and missing glyphs).
#pragma once

#include <memory>
#include <string>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/ui/Font.h"
#include "effects-framework/scene/ui/text/Line.h"

struct hb_font_t;
struct hb_buffer_t;

namespace plimo::scene::text {

// Requires: used by one thread at a time, like its font.
class FXENGINE_EXPORT TextShaper {
 public:
  // Requires: `font` is not null.
  explicit TextShaper(std::shared_ptr<Font> font);

  // `maxSize` in layout units (FLT_MAX: none); only the width is read: a visible run wider than
  // it is cut into several words. Requires: no line feed in `text`.
  Line shapeLine(const std::string& text, glm::vec2 maxSize);

 private:
  std::shared_ptr<Font> font_;
  std::shared_ptr<hb_font_t> hbFont_;
  // Reset and reused for every paragraph.
  std::shared_ptr<hb_buffer_t> buffer_;
};

// The working state of one shapeLine.
struct LineBuilder {
  glm::vec2 maxSize;
  Line line;
  Word word;

  // Adds the current word to the line and starts an empty one.
  void flushWord();
};

}  // namespace plimo::scene::text
