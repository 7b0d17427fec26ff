/*
 * Turns laid-out text into glyph quads once the atlas has answered, without blocking the draw. A
 * new text or origin only marks the layout dirty; the next draw sends the request, and the draw
 * that finds the answer ready builds the quads and sets the atlas texture. Until the first answer
 * nothing is drawn.
 */
#include "effects-framework/scene/rendershape/TextShape.h"

#include <chrono>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/renderer/shader/MsdfTextInput.h"

namespace plimo::scene {
namespace {

constexpr float kDefaultFontSize = 25.0f;

text::TextLayoutParams defaultParams() {
  text::TextLayoutParams params;
  params.fontSize = kDefaultFontSize;
  return params;
}

}  // namespace

TextShape::TextShape(renderer::RenderContext& context, const renderer::Config& config,
                     std::shared_ptr<text::GlyphAtlas> glyphAtlas)
    : BaseRenderShape(context, config),
      glyphAtlas_(std::move(glyphAtlas)),
      layout_(nullptr, "", defaultParams()) {
  renderData_ = GlyphQuadBuilder::createRenderData(context, config.useGlBuffer);
  quadBuilder_ = std::make_unique<GlyphQuadBuilder>(*renderData_, boundingBox_);
  material_ = std::make_shared<renderer::Material>(context);
}

TextShape::~TextShape() = default;

void TextShape::setText(std::shared_ptr<Font> font, const std::string& text,
                        const text::TextLayoutParams& params) {
  layout_ = text::TextLayout(std::move(font), text, params);
  layoutDirty_ = true;
}

void TextShape::setOrigin(glm::vec2 origin) {
  origin_ = origin;
  layoutDirty_ = true;
}

void TextShape::setMaterial(std::shared_ptr<renderer::Material> material) {
  if (!material) {
    PLIMO_SOFT_ASSERT(material != nullptr);
    return;
  }
  *material_ = *material;
  // The shader is copied into a new object, so the variable set below does not reach the shader
  // held by the caller's material.
  auto shader = material->getShader()
                    ? std::make_shared<renderer::TextureShader>(*material->getShader())
                    : std::make_shared<renderer::TextureShader>();
  shader->setVariable("AlphaTest",
                      std::make_shared<renderer::MsdfTextInput>(&getGl(), kAtlasSamplerSlot));
  material_->setShader(std::move(shader));
  // The assignment above replaced the material's state, so the atlas texture is set again here.
  // Before the first answer there is none, and draw sets it later.
  if (atlasRef_) material_->setSamplerTexture(kAtlasSamplerSlot, atlasRef_->getTexture());
}

void TextShape::draw(const DrawParams& params) {
  if (layoutDirty_) {
    layoutDirty_ = false;
    std::vector<text::Glyph> glyphs;
    glyphs.reserve(layout_.glyphs().size());
    for (const auto& [index, glyph] : layout_.glyphs()) glyphs.push_back(glyph);
    if (glyphAtlas_) {
      // A new request replaces one still pending. As this runs before the check below, an answer
      // to an older text is not combined with the new layout.
      pendingAtlasRef_ = glyphAtlas_->requestGlyphs(glyphs);
    } else {
      PLIMO_SOFT_ASSERT(glyphAtlas_ != nullptr);
    }
  }
  // A zero wait only polls. get() leaves the future invalid, so the quads are built once for each
  // request.
  if (pendingAtlasRef_.valid() &&
      pendingAtlasRef_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    atlasRef_ = pendingAtlasRef_.get().get();
    indexCount_ = quadBuilder_->build(origin_.x, origin_.y, layout_, *atlasRef_);
    renderData_->dirty = true;
    material_->setSamplerTexture(kAtlasSamplerSlot, atlasRef_->getTexture());
  }
  if (atlasRef_ && indexCount_ > 0) BaseRenderShape::draw(params);
}

void TextShape::render(const DrawParams&) { renderPrimitives(0, 0, indexCount_); }

}  // namespace plimo::scene
