// Text layout: a whole text for one font, split into paragraphs at line feeds, shaped line by
// line, wrapped into a box or scaled to fit it, cut to a number of lines with an ellipsis, placed
// by alignment, with the distinct glyphs to rasterise. Lines live in a y-down layout space
// (layout units); `scale` converts layout units to the caller's units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/scene/ui/Font.h"
#include "effects-framework/scene/ui/text/Line.h"

namespace plimo::scene::text {

class TextShaper;

// Sizes in the caller's units; a limit of 0 or less (or not a number) is no limit.
struct TextLayoutParams {
  // The height one font line gets.
  float fontSize = 0;
  float maxWidth = 0;
  float maxHeight = 0;
  // Between baselines; 0 or less: the face's own line height.
  float lineSpacing = 0;
  // Carried for the caller.
  float spacing = 0;
  int32_t maxLines = 0;
  bool scaleToFit = false;
  // 0 left, 1 center, 2 right (left and right swap for right-to-left lines).
  int32_t textAlignment = 0;
  // 0 top, 1 center, 2 bottom; anything else throws std::runtime_error "unhandled value" when
  // the text has a line.
  int32_t verticalAlignment = 0;
};

// Built completely by its constructor; read-only afterwards. Keeps its glyphs, and so its font.
class FXENGINE_EXPORT TextLayout {
 public:
  // A null font gives an empty layout.
  TextLayout(std::shared_ptr<Font> font, const std::string& text, const TextLayoutParams& params);

  // Caller's units.
  float width() const;
  float height() const;
  float lineAdvance() const { return scale_ * lineHeight_; }
  float scale() const { return scale_; }
  float spacing() const { return params_.spacing; }
  // Shaped glyphs of visible words: the glyphs to draw.
  int32_t glyphCount() const { return glyphCount_; }
  const TextLayoutParams& params() const { return params_; }
  const std::shared_ptr<Font>& font() const { return font_; }
  // One per glyph index met; every blank glyph shares key 0.
  const std::unordered_map<uint32_t, Glyph>& glyphs() const { return glyphs_; }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  float widestLine() const;
  float textHeight() const;
  void wrapLines(const math::Box2& box);
  void truncateLines(TextShaper& shaper, int32_t count);
  void placeLinesVertically();
  void alignLines(int32_t horizontal, int32_t vertical, const math::Box2& box);

  std::shared_ptr<Font> font_;
  TextLayoutParams params_;
  int32_t glyphCount_ = 0;
  float lineHeight_ = 1.0f;
  float scale_ = 1.0f;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  std::vector<Line> lines_;
};

}  // namespace plimo::scene::text
