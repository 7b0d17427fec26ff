/*
 * Walks a laid-out text line by line and word by word, and writes a textured quad for each glyph
 * it draws. build sizes the streams, resets the running state and moves a pen along each line;
 * addGlyphQuad places one glyph at the pen, then advances quadCount_ and the index pattern for the
 * next. Geometry and bounding box belong to the caller and are changed in place. addGlyphQuad
 * depends on the origin, box size, scale and room that build sets up.
 */
#include "effects-framework/scene/rendershape/GlyphQuadBuilder.h"

#include <algorithm>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::scene {
namespace {

constexpr int32_t kVerticesPerQuad = 4;
constexpr int32_t kIndicesPerQuad = 6;

}  // namespace

std::unique_ptr<renderer::RenderData> GlyphQuadBuilder::createRenderData(
    renderer::RenderContext& context, bool useGlBuffer) {
  renderer::ElementStream::ElementLayout vertexLayout;
  vertexLayout.add(renderer::VertexStream::PosField(3));
  vertexLayout.add(renderer::VertexStream::TexCoordField(0, 2));
  vertexLayout.add(renderer::VertexStream::TexCoordField(3, 2));
  renderer::ElementStream::ElementLayout indexLayout;
  indexLayout.add(renderer::IndexStream::IndexField());
  return std::make_unique<renderer::RenderData>(context, vertexLayout, indexLayout, useGlBuffer, 0);
}

int GlyphQuadBuilder::build(float originX, float originY, const text::TextLayout& layout,
                            const text::GlyphAtlasRef& ref) {
  // At the cap this reserves 21844 vertices and 32766 indices.
  const int32_t quads = std::min(layout.glyphCount(), kMaxGlyphQuads);
  for (auto& [semantic, stream] : renderData_.vertexStreams)
    stream.resize(quads * kVerticesPerQuad);
  renderData_.vertexCount = quads * kVerticesPerQuad;
  renderData_.indexStream->resize(quads * kIndicesPerQuad);
  renderData_.indexCount = quads * kIndicesPerQuad;

  const uint16_t reset[kIndicesPerQuad] = {0, 1, 2, 0, 2, 3};
  // addGlyphQuad shifts the pattern by 4 per quad, so a rebuild has to start it over at vertex 0.
  std::copy(std::begin(reset), std::end(reset), indexPattern_);
  quadCount_ = 0;
  boundingBox_ = math::Box3::empty();
  scale_ = layout.scale();
  originX_ = originX;
  originY_ = originY;
  boxWidth_ = std::max(layout.width(), layout.params().maxWidth);
  boxHeight_ = std::max(layout.height(), layout.params().maxHeight);

  const float s = scale_;
  for (const text::Line& line : layout.lines()) {
    // Layout offsets grow downwards, model y upwards: origin (10, 100), scale 0.5 and line offset
    // (0, 40) start the pen at (10, 80).
    glm::vec2 pen(originX + s * line.offset.x, originY - s * line.offset.y);
    for (const text::Word& word : line.words) {
      if (!word.isVisible()) {
        pen += s * word.advance;
        continue;
      }
      for (const text::ShapedGlyph& glyph : word.glyphs) {
        // Checked before writing, so a text that fills the room exactly ends without the soft
        // error.
        if (quadCount_ == quads) {
          // More glyphs than 16-bit indices reach: the rest is not drawn.
          PLIMO_SOFT_ASSERT(quadCount_ < quads);
          return quadCount_ * kIndicesPerQuad;
        }
        addGlyphQuad(pen.x + s * glyph.offset.x, pen.y - s * glyph.offset.y, glyph,
                     ref.getTextureRect(glyph.glyph), ref.getMarginScale());
        pen += s * glyph.advance;
      }
    }
  }
  // Counts just the quads written; indexCount above holds the room reserved.
  return quadCount_ * kIndicesPerQuad;
}

void GlyphQuadBuilder::addGlyphQuad(float x, float y, const text::ShapedGlyph& glyph,
                                    const glm::vec4& r, float marginFactor) {
  const math::Box2& b = glyph.glyph.bounds;
  const float s = scale_;
  const float left = x + s * b.minX;
  const float right = left + s * b.width();
  const float bottom = y + s * b.minY;
  const float top = bottom + s * b.height();
  // The box takes the glyph's bounds before the margin is added.
  boundingBox_.min = glm::min(boundingBox_.min, glm::vec3(left, bottom, 0.0f));
  boundingBox_.max = glm::max(boundingBox_.max, glm::vec3(right, top, 0.0f));

  // One margin for all sides, from the longer one: a 10 by 20 glyph with factor 0.1 gets 2, hence
  // a quad of 14 by 24.
  const float margin = marginFactor * std::max(right - left, top - bottom);
  const float positions[12] = {
      left - margin,  bottom - margin, 0, right + margin, bottom - margin, 0,
      right + margin, top + margin,    0, left - margin,  top + margin,    0};
  float boxCoords[8];
  for (int i = 0; i < kVerticesPerQuad; ++i) {
    // Measured from the box's top-left corner, y down: origin (10, 100), box 200 by 50 and vertex
    // (60, 75) give (0.25, 0.5). Margins can reach outside 0 to 1.
    boxCoords[2 * i] = (positions[3 * i] - originX_) / boxWidth_;
    boxCoords[2 * i + 1] = (originY_ - positions[3 * i + 1]) / boxHeight_;
  }
  const float atlasCoords[8] = {r[0], r[1], r[2], r[1], r[2], r[3], r[0], r[3]};
  const int32_t first = kVerticesPerQuad * quadCount_;
  auto& streams = renderData_.vertexStreams;
  streams.at(renderer::LayoutField::kPosition)
      .putFloat(renderer::LayoutField::kPosition, positions, 0, first, kVerticesPerQuad);
  streams.at(renderer::LayoutField::kTexCoords0)
      .putFloat(renderer::LayoutField::kTexCoords0, boxCoords, 0, first, kVerticesPerQuad);
  streams.at(renderer::LayoutField::kTexCoords3)
      .putFloat(renderer::LayoutField::kTexCoords3, atlasCoords, 0, first, kVerticesPerQuad);
  renderData_.indexStream->putUnsignedShort(renderer::LayoutField::kIndex, indexPattern_, 0,
                                            kIndicesPerQuad * quadCount_, kIndicesPerQuad);
  // The third quad's indices thus are 8, 9, 10, 8, 10, 11.
  for (uint16_t& index : indexPattern_) index = static_cast<uint16_t>(index + kVerticesPerQuad);
  ++quadCount_;
}

}  // namespace plimo::scene
