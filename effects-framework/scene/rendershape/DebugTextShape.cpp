/*
 * Lays out a line of text with one slot of four vertices per byte and draws it without the scene's
 * transform. The constructor reserves `capacity` slots and fixes their indices, setText writes
 * vertices in font units and the alignment offset, and beginFrame scales and moves them to the
 * anchor. Font units become device units through fontUnitScale, which reads the view's output size
 * at each call. boundingBox_ instead keeps the value of the last setText or setPosition.
 */
#include "effects-framework/scene/rendershape/DebugTextShape.h"

#include <algorithm>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

namespace plimo::scene {
namespace {

using renderer::LayoutField;

constexpr int kSlotVertices = 4;
constexpr int kSlotIndices = 6;
constexpr float kMissingGlyphAdvance = 4.0f;

}  // namespace

DebugTextShape::DebugTextShape(renderer::RenderContext& context, const renderer::Config& config,
                               const ViewParams& view, std::shared_ptr<DebugFontResources> font,
                               float x, float y, uint32_t capacity, float scale, int32_t alignment)
    : BaseRenderShape(context, config),
      font_(std::move(font)),
      viewParams_(&view),
      position_(x, y),
      capacity_(capacity),
      scale_(scale),
      alignment_(alignment) {
  renderData_ = createRenderData(context, config, true, 0);
  const int slots = static_cast<int>(capacity_);
  resizeRenderData(slots * kSlotVertices, slots * kSlotIndices);
  std::vector<unsigned short> indices(static_cast<size_t>(slots) * kSlotIndices);
  const unsigned short corners[kSlotIndices] = {0, 1, 2, 0, 2, 3};
  // Slot n uses vertices 4n to 4n + 3: entry 8 belongs to slot 1 and becomes 4 + 2 = 6. The
  // indices are 16 bits wide, which covers 16384 slots.
  for (size_t i = 0; i < indices.size(); ++i) {
    indices[i] =
        static_cast<unsigned short>(i / kSlotIndices * kSlotVertices + corners[i % kSlotIndices]);
  }
  renderData_->indexStream->putUnsignedShort(LayoutField::kIndex, indices.data(), 0, 0,
                                             static_cast<int>(indices.size()));
  BaseRenderShape::setMaterial(font_->textMaterial);
}

DebugTextShape::~DebugTextShape() = default;

void DebugTextShape::setText(const std::string& text) {
  // Cutting here keeps the writes below inside the slots the constructor reserved.
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity_));
  charCount_ = static_cast<int32_t>(n);
  const float tw = font_->texelWidth;
  const float th = font_->texelHeight;
  const float lineTop = DebugFont::glyphHeight();
  auto& positionStream = renderData_->vertexStreams.at(LayoutField::kPosition);
  auto& texCoordStream = renderData_->vertexStreams.at(LayoutField::kTexCoords0);
  float pen = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    // char may be signed; the cast keeps bytes above 127 from turning into negative codes.
    const DebugGlyph* g = DebugFont::glyph(static_cast<uint8_t>(text[i]));
    if (g == nullptr) {
      pen += kMissingGlyphAdvance;
      continue;
    }
    const float left = pen + static_cast<float>(g->xOffset);
    // yOffset counts down from the line's top while y grows upwards: top 13, offset 3 and height 9
    // put the bottom at 1.
    const float bottom = lineTop - static_cast<float>(g->yOffset) - static_cast<float>(g->height);
    const float w = g->width;
    const float h = g->height;
    const float positions[kSlotVertices * 3] = {left,     bottom,     0, left + w, bottom,     0,
                                                left + w, bottom + h, 0, left,     bottom + h, 0};
    const float ax = g->x;
    const float ay = g->y;
    // Atlas rows count downwards, so the quad's bottom edge takes the larger v, ay + h.
    // Multiplying by the texel size turns texels into 0 to 1 coordinates.
    const float texCoords[kSlotVertices * 2] = {tw * ax,       th * (ay + h), tw * (ax + w),
                                                th * (ay + h), tw * (ax + w), th * ay,
                                                tw * ax,       th * ay};
    const int first = static_cast<int>(i) * kSlotVertices;
    positionStream.putFloat(LayoutField::kPosition, positions, 0, first, kSlotVertices);
    texCoordStream.putFloat(LayoutField::kTexCoords0, texCoords, 0, first, kSlotVertices);
    pen += static_cast<float>(g->advance);
  }
  textWidth_ = pen;
  // The offset stays in font units: a width of 40 gives 0, -20 or -40. An unlisted alignment
  // leaves x as it was, 0 from the start.
  switch (alignment_) {
    case kLeft:
      alignOffset_.x = 0.0f;
      break;
    case kCentre:
      alignOffset_.x = -pen / 2;
      break;
    case kRight:
      alignOffset_.x = -pen;
      break;
    default:
      break;
  }
  updateBoundingBox();
}

void DebugTextShape::setPosition(glm::vec2 position) {
  position_ = position;
  updateBoundingBox();
}

glm::vec2 DebugTextShape::fontUnitScale() const {
  // Device coordinates span 2, so scale 2 on an output 1000 wide gives 0.002, one pixel per font
  // unit.
  return {scale_ / static_cast<float>(viewParams_->outputWidth()),
          scale_ / static_cast<float>(viewParams_->outputHeight())};
}

math::Box2 DebugTextShape::getTextBounds() const {
  const glm::vec2 s = fontUnitScale();
  const float halfHeight = s.y * DebugFont::glyphHeight() / 2;
  // Centred text 40 units wide at x 0.5 with s.x 0.01 runs from 0.3 to 0.7.
  const float x0 = position_.x + s.x * alignOffset_.x;
  const float x1 = position_.x + s.x * (alignOffset_.x + textWidth_);
  const float yAnchor = position_.y + s.y * alignOffset_.y;
  return {std::min({x0, x1, position_.x}), std::min(position_.y - halfHeight, yAnchor),
          std::max({x0, x1, position_.x}), std::max(position_.y + halfHeight, yAnchor)};
}

void DebugTextShape::updateBoundingBox() { boundingBox_ = math::Box3(getTextBounds()); }

void DebugTextShape::draw(const DrawParams& params) {
  if (charCount_ > 0) BaseRenderShape::draw(params);
}

void DebugTextShape::beginFrame(const DrawParams& params) {
  const glm::vec2 s = fontUnitScale();
  // The offset is in font units, so it is scaled here; `position_` already is in device
  // coordinates.
  glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(position_ + s * alignOffset_, 0.0f));
  model = glm::scale(model, glm::vec3(s, 1.0f));
  TransformParams transform;
  transform.setModelMatrix(model);
  BaseRenderShape::beginFrame(
      DrawParams(params.getViewParams(), transform, params.getRenderParams(), kMainPass));
}

void DebugTextShape::render(const DrawParams&) {
  // Slots past charCount_ may hold older vertices and stay undrawn: 3 characters draw 18 indices.
  renderPrimitives(0, 0, kSlotIndices * charCount_);
}

}  // namespace plimo::scene
