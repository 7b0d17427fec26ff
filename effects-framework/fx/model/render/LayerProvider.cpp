/*
 * Copies the options that a document layer sets onto a fresh renderer layer and leaves the others
 * untouched.
 */
#include "effects-framework/fx/model/render/LayerProvider.h"

namespace plimo::fx {

std::shared_ptr<renderer::RenderLayer> LayerProvider::createLayerOptions(
    const model::Layer& layer) {
  auto options = std::make_shared<renderer::RenderLayer>();
  if (layer.hidden) options->setHidden(*layer.hidden);
  if (layer.writeDepth) options->setDepthWrite(*layer.writeDepth);
  if (layer.readDepth) options->setDepthTest(*layer.readDepth);
  if (layer.cullMode) {
    const auto mode = static_cast<int32_t>(*layer.cullMode);
    // Any other value is skipped without a message, whereas a material's unknown cull mode raises
    // a soft assert and becomes 0.
    if (mode == 0 || mode == 1) options->setCullFace(mode);
  }
  if (layer.doubleSided) options->setDoubleSided(*layer.doubleSided);
  if (layer.renderingOrder) options->setRenderingOrder(static_cast<int32_t>(*layer.renderingOrder));
  options->setName(layer.identifier);
  return options;
}

}  // namespace plimo::fx
