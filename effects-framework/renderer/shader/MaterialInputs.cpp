#include "effects-framework/renderer/shader/MaterialInputs.h"

#include <memory>

#include "effects-framework/renderer/shader/ShaderLibrary.h"

namespace plimo::renderer {

void AlphaTextureInput::apply(TextureShader& shader) {
  const ShaderComponentPtr last = shader.getComponents().back();
  const auto blend = std::make_shared<AlphaBlend>();
  last->addComponent(blend);
  const composer::PortPtr lastAlpha =
      last->exposePort(find_value(kFactorPort, *blend, PortList::kInputs, 0));
  const composer::PortPtr rootAlpha = shader.getFragmentComponent()->exposePort(lastAlpha);
  rootAlpha->setVariable(makeUniformVariable(kFactorPort, "u_Alpha", 0));
  shader.feedFirstComponent(
      find_value(kColorPort, *shader.getSamplers()->getFragmentComponent(), PortList::kOutputs, 0));
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

void AlphaTestInput::apply(TextureShader& shader) {
  const ShaderComponentPtr last = shader.getComponents().back();
  last->addComponent(std::make_shared<AlphaTester>(threshold_));
  shader.setFragmentOutput(find_value(kColorPort, *last, PortList::kOutputs, 0));
}

}  // namespace plimo::renderer
