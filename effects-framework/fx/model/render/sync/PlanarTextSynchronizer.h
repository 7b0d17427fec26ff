// The planar text's synchroniser: a text shape whose font, text, layout and material follow the
// document object, font loading, material changes and the dynamic-text data of its placeholders.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/fx/model/render/DynamicTextSource.h"
#include "effects-framework/fx/model/render/sync/PlanarSynchronizers.h"
#include "effects-framework/scene/rendershape/TextShape.h"

namespace plimo::fx {

class FXENGINE_EXPORT PlanarTextSynchronizer final : public PlanarObjectSynchronizer {
 public:
  PlanarTextSynchronizer(SyncController& controller, const model::PlanarText& object,
                         shared_ref<scene::Node> node);
  // The node may outlive it: its layout element forgets the callback into this object.
  ~PlanarTextSynchronizer() override;
  void setRenderOrder(int32_t order) override;
  void setLayer(std::shared_ptr<renderer::RenderLayer> layer) override;

  const std::shared_ptr<scene::TextShape>& getShape() const { return shape_; }
  // How often the text was laid out; an unchanged text with unchanged data is not.
  int layoutCount() const { return layoutCount_; }

 private:
  void synchronizeContent() override;
  void layOutText();
  std::string expandedText();

  const model::PlanarText* text_;
  float frameWidth_ = 0;
  float frameHeight_ = 0;
  std::shared_ptr<scene::TextShape> shape_;
  std::shared_ptr<DynamicTextSource> dynamicText_;
  std::vector<Placeholder> placeholders_;
  std::string lastSourceText_;
  std::string lastExpandedText_;
  bool dirty_ = true;
  bool parsed_ = false;
  int layoutCount_ = 0;
};

}  // namespace plimo::fx
