// The render shape of a laid-out text: one quad per drawn glyph, textured from the shared glyph
// atlas through a distance-field shader. The shape never waits for rasterisation: it requests
// the glyphs after a text change, keeps drawing the quads of the last answer, and rebuilds them in
// the first draw that finds the new answer ready.
#pragma once

#include <future>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/scene/rendershape/BaseRenderShape.h"
#include "effects-framework/scene/rendershape/GlyphQuadBuilder.h"
#include "effects-framework/scene/ui/text/GlyphAtlas.h"
#include "effects-framework/scene/ui/text/TextLayout.h"

namespace plimo::scene {

// Held by std::shared_ptr. Requires: every operation on the GL thread.
class FXENGINE_EXPORT TextShape : public BaseRenderShape {
 public:
  // The atlas slot of the shape's material.
  static constexpr int kAtlasSamplerSlot = 3;

  TextShape(renderer::RenderContext& context, const renderer::Config& config,
            std::shared_ptr<text::GlyphAtlas> glyphAtlas);
  ~TextShape() override;

  void accept(IRenderShapeVisitor& visitor) override { visitor.visit(*this); }
  // Lays the text out now; the glyphs are requested at the next draw.
  void setText(std::shared_ptr<Font> font, const std::string& text,
               const text::TextLayoutParams& params);
  // The text box's top-left corner in model space.
  void setOrigin(glm::vec2 origin);
  // Copies `material` into the shape's own and gives the copy's shader the distance-field input;
  // an empty pointer is reported and changes nothing.
  void setMaterial(std::shared_ptr<renderer::Material> material) override;
  // Takes a ready answer (an exception stored in it is rethrown), then draws when it has quads.
  void draw(const DrawParams& params) override;
  void render(const DrawParams& params) override;

  const text::TextLayout& getLayout() const { return layout_; }
  int32_t getIndexCount() const { return indexCount_; }

 private:
  std::unique_ptr<GlyphQuadBuilder> quadBuilder_;
  std::shared_ptr<text::GlyphAtlas> glyphAtlas_;
  std::shared_ptr<text::GlyphAtlasRef> atlasRef_;
  std::future<plimo::shared_ref<text::GlyphAtlasRef>> pendingAtlasRef_;
  int32_t indexCount_ = 0;
  bool layoutDirty_ = false;
  glm::vec2 origin_{0.0f};
  text::TextLayout layout_;
};

}  // namespace plimo::scene
