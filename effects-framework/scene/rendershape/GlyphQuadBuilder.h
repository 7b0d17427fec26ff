// Writes one quad per drawn glyph of a laid-out text into a text shape's geometry: positions
// grown by the atlas margin, positions normalised to the text box, and the glyph's place in the
// atlas. At most kMaxGlyphQuads quads fit 16-bit indices; longer texts are cut there.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/renderer/RenderData.h"
#include "effects-framework/scene/ui/text/GlyphAtlasRef.h"
#include "effects-framework/scene/ui/text/TextLayout.h"

namespace plimo::scene {

class FXENGINE_EXPORT GlyphQuadBuilder {
 public:
  static constexpr int32_t kMaxGlyphQuads = 5461;

  // Positions (3 floats), texture coordinates 0 and 3 (2 floats each), 16-bit indices,
  // triangles: the geometry the builder writes.
  static std::unique_ptr<renderer::RenderData> createRenderData(renderer::RenderContext& context,
                                                                bool useGlBuffer);

  // Requires: both outlive the builder; `renderData` is laid out as createRenderData makes it.
  GlyphQuadBuilder(renderer::RenderData& renderData, math::Box3& boundingBox)
      : renderData_(renderData), boundingBox_(boundingBox) {}

  // Rewrites every quad with the text box's top-left corner at (originX, originY); returns the
  // index count. A text of more glyphs than fit is drawn up to the cap and reported once.
  int build(float originX, float originY, const text::TextLayout& layout,
            const text::GlyphAtlasRef& ref);
  // Writes the next quad for a glyph drawn at (x, y) in model space.
  void addGlyphQuad(float x, float y, const text::ShapedGlyph& glyph, const glm::vec4& textureRect,
                    float marginFactor);

 private:
  renderer::RenderData& renderData_;
  math::Box3& boundingBox_;
  int32_t quadCount_ = 0;
  float originX_ = 0;
  float originY_ = 0;
  float boxWidth_ = 0;
  float boxHeight_ = 0;
  float scale_ = 1;
  uint16_t indexPattern_[6] = {0, 1, 2, 0, 2, 3};
};

}  // namespace plimo::scene
