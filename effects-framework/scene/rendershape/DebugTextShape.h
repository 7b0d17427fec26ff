// One line of ASCII text in the engine's built-in bitmap font, placed in normalised device
// coordinates at an anchor (left-, centre- or right-aligned) and scaled in font units per output
// pixel. The quads of `capacity` characters are allocated once; setText only rewrites vertices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/math/Box.h"
#include "effects-framework/scene/DebugFont.h"
#include "effects-framework/scene/ViewParams.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"

namespace plimo::scene {

class FXENGINE_EXPORT DebugTextShape : public BaseRenderShape {
 public:
  enum Alignment : int32_t { kLeft = 0, kCentre = 1, kRight = 2 };

  // Requires: `view` outlives the shape (only its output size is read); `font` is not null.
  DebugTextShape(renderer::RenderContext& context, const renderer::Config& config,
                 const ViewParams& view, std::shared_ptr<DebugFontResources> font, float x, float y,
                 uint32_t capacity, float scale, int32_t alignment);
  ~DebugTextShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Draws only while there are characters.
  void draw(const DrawParams& params) override;
  // Font units to device coordinates at the anchor; the draw's transform is not used.
  void beginFrame(const DrawParams& params) override;
  void render(const DrawParams& params) override;

  // The first `capacity` bytes; a byte without a glyph (outside 32..126) leaves a 4-unit gap.
  // Allocates nothing.
  void setText(const std::string& text);
  void setPosition(glm::vec2 position);
  // In device coordinates; always contains the anchor.
  math::Box2 getTextBounds() const;

  int32_t getCharCount() const { return charCount_; }
  float getTextWidth() const { return textWidth_; }
  glm::vec2 getAlignOffset() const { return alignOffset_; }

 private:
  glm::vec2 fontUnitScale() const;
  void updateBoundingBox();

  std::shared_ptr<DebugFontResources> font_;
  const ViewParams* viewParams_;
  glm::vec2 position_;
  uint32_t capacity_;
  int32_t charCount_ = 0;
  float scale_;
  int32_t alignment_;
  glm::vec2 alignOffset_{0.0f, 0.0f};
  float textWidth_ = 0.0f;
};

}  // namespace plimo::scene
