/*
 * Keeps a text shape on the scene node in step with one planar text object. The constructor makes
 * the shape and hooks up its inputs: font, material and dynamic-text signals mark a property as
 * changed, and the node's layout element reports its frame. synchronizeContent then decides
 * whether to lay the text out, rebuild the material, or both, while the frame callback lays out
 * directly. Both paths go through layOutText, which uses the last reported frame and takes its
 * string from expandedText, where parsed placeholders and the expanded result are cached.
 */
#include "effects-framework/fx/model/render/sync/PlanarTextSynchronizer.h"

#include <algorithm>
#include <utility>

#include "effects-framework/common/SoftAssert.h"
#include "effects-framework/fx/model/LayoutValues.h"
#include "effects-framework/fx/model/render/FontFactory.h"
#include "effects-framework/fx/model/render/MaterialFactory.h"
#include "effects-framework/fx/model/render/sync/LayoutUpdaters.h"
#include "effects-framework/renderer/shader/RenderGraphFactories.h"

namespace plimo::fx {

namespace {

// Gives null both for a missing index and for an unknown name, so callers need one check before
// taking their fallback.
template <typename T>
const T* lookUp(const NameIndex<T>* index, const std::string& name) {
  if (index == nullptr) return nullptr;
  const auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

}  // namespace

PlanarTextSynchronizer::PlanarTextSynchronizer(SyncController& controller,
                                               const model::PlanarText& object,
                                               shared_ref<scene::Node> node)
    : PlanarObjectSynchronizer(controller, object, std::move(node)),
      text_(&object),
      dynamicText_(controller.getDynamicTextSource()) {
  shape_ = std::make_shared<scene::TextShape>(controller.getRenderContext(), config(),
                                              controller.getGlyphAtlas());
  node_->shape = shape_;
  const PlanarPropertyIds& ids = planarPropertyIds();
  if (const std::shared_ptr<FontMapping>& fonts = controller.getFontMapping()) {
    subscriptions_.push_back(fonts->fontChanged.subscribe([this, &ids](const std::string& font) {
      if (font == text_->font) changed(ids.font);
    }));
  }
  subscriptions_.push_back(
      controller.getSignals().materialChanged.subscribe([this, &ids](const std::string& material) {
        if (material == text_->materialIdentifier) changed(ids.textMaterialIdentifier);
      }));
  subscriptions_.push_back(controller.getSignals().materialUpdated.subscribe(
      [this, &ids](const std::pair<std::string, int32_t>& update) {
        // The property in update.second is ignored: whichever property changed, the whole material
        // is fetched again.
        if (update.first == text_->materialIdentifier) changed(ids.textMaterialIdentifier);
      }));
  if (dynamicText_ != nullptr) {
    subscriptions_.push_back(dynamicText_->changed.subscribe([this, &ids](const std::string& key) {
      // placeholders_ holds the keys of the last parsed text, so data for a key this text doesn't
      // use causes no new layout.
      const bool used = std::any_of(placeholders_.begin(), placeholders_.end(),
                                    [&](const Placeholder& p) { return p.key == key; });
      if (!used) return;
      // The source text is unchanged here, so without this flag expandedText would return its
      // cached string and the new data would not show.
      dirty_ = true;
      changed(ids.text);
    }));
  }
  node_->layoutElement->setChangeCallback([this](const math::Box2& frame) {
    shape_->setOrigin(glm::vec2(0.0f, frame.height()));
    // The size is stored before laying out because layOutText reads it from the members. A frame
    // that reports the same size again costs no layout.
    if (frame.width() != frameWidth_ || frame.height() != frameHeight_) {
      frameWidth_ = frame.width();
      frameHeight_ = frame.height();
      layOutText();
    }
  });
  // Needs shape_ in place, since both laying out and setting the material go through it.
  synchronize();
}

PlanarTextSynchronizer::~PlanarTextSynchronizer() {
  if (node_.get() != nullptr && node_->layoutElement != nullptr) {
    node_->layoutElement->setChangeCallback(nullptr);
  }
}

// Layout and material are decided separately: a change of color alone rebuilds the material and
// leaves the laid-out text as it is.
void PlanarTextSynchronizer::synchronizeContent() {
  const PlanarPropertyIds& ids = planarPropertyIds();
  bool layOut = false;
  for (int32_t property : {ids.width, ids.height, ids.fontSize, ids.font, ids.lineSpacing,
                           ids.spacing, ids.maxLines, ids.scaleToFit, ids.alignment, ids.text}) {
    if (changes_.hasChange(property)) {
      layOut = true;
      break;
    }
  }
  // The lengths are resolved with the view parameters, so a new output size calls for a layout
  // even when no property changed.
  if (layOut || changes_.hasExternalChange(ExternalChanges::OutputSize)) layOutText();

  if (changes_.hasChange(ids.textMaterialIdentifier) || changes_.hasChange(ids.color)) {
    std::shared_ptr<renderer::Material> material;
    const model::MaterialBase* object =
        lookUp(controller_->getDocumentIndexes().materials, text_->materialIdentifier);
    const std::shared_ptr<IMaterialProvider>& provider = controller().getMaterialProvider();
    if (object != nullptr && provider != nullptr) {
      material = provider->getMaterial(*object, config());
    } else {
      // Fallback when the identifier isn't in the index or there is no material provider: a plain
      // shader in the text's own colour.
      material = std::make_shared<renderer::Material>(controller_->getRenderContext());
      const auto color = static_cast<uint32_t>(text_->color);
      // Takes red, green and blue from the low 24 bits and fixes alpha at 1, ignoring the top
      // byte. For example, 0x336699 gives 51/255, 102/255 and 153/255, that is 0.2, 0.4 and 0.6.
      material->setShader(model::render::createShapeTextureShader(
          renderer::ConstantColorInput(static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                                       static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                                       static_cast<float>(color & 0xFF) / 255.0f, 1.0f)));
    }
    shape_->setMaterial(material);
  }
}

// Reads the frame from the members, which are zero until the layout element first reports a size.
// Font size and line spacing are resolved with the frame height, spacing with its width.
void PlanarTextSynchronizer::layOutText() {
  const scene::ViewParams& view = viewParams();
  scene::text::TextLayoutParams params;
  params.fontSize = model::resolveLayoutValue(text_->fontSize, view, frameHeight_);
  params.maxWidth = frameWidth_;
  params.maxHeight = frameHeight_;
  params.lineSpacing = text_->lineSpacing.hasValue()
                           ? model::resolveLayoutValue(*text_->lineSpacing, view, frameHeight_)
                           : 0.0f;
  params.spacing = model::resolveLayoutValue(text_->spacing, view, frameWidth_);
  // Clamped before narrowing to 32 bits: -3 becomes 0, the same as no value, and 5000000000
  // becomes 2147483647 instead of wrapping.
  params.maxLines = text_->maxLines.hasValue()
                        ? static_cast<int32_t>(std::clamp<int64_t>(*text_->maxLines, 0, INT32_MAX))
                        : 0;
  params.scaleToFit = text_->scaleToFit;
  params.textAlignment = static_cast<int32_t>(text_->alignment.horizontal);
  params.verticalAlignment = static_cast<int32_t>(text_->alignment.vertical);

  std::shared_ptr<scene::Font> font;
  if (const std::shared_ptr<FontMapping>& fonts = controller().getFontMapping()) {
    const model::FontBase* object = lookUp(controller_->getDocumentIndexes().fonts, text_->font);
    // A name missing from the index falls back to the default font. With no font mapping at all,
    // font stays null and is passed on like that.
    font = object != nullptr ? fonts->getFont(*object) : fonts->getDefaultFont();
  }
  shape_->setText(font, expandedText(), params);
  ++layoutCount_;
}

// Three costs: new source text is parsed and substituted, new data for the same text is
// substituted with the placeholders already parsed, and an unchanged text with unchanged data
// returns the cached string. Plain text skips the cache altogether.
std::string PlanarTextSynchronizer::expandedText() {
  if (!text_->isDynamicText || dynamicText_ == nullptr) return text_->text;
  if (!parsed_ || text_->text != lastSourceText_) {
    placeholders_ = parsePlaceholders(text_->text);
    lastSourceText_ = text_->text;
    parsed_ = true;
  } else if (!dirty_) {
    return lastExpandedText_;
  }
  dirty_ = false;
  lastExpandedText_ = substitutePlaceholders(text_->text, placeholders_, *dynamicText_);
  return lastExpandedText_;
}

void PlanarTextSynchronizer::setRenderOrder(int32_t order) { shape_->setRenderingOrder(order); }

void PlanarTextSynchronizer::setLayer(std::shared_ptr<renderer::RenderLayer> layer) {
  shape_->setRenderLayer(std::move(layer));
}

}  // namespace plimo::fx
