/*
 * Forwards binding and sampling to a source texture while composing its own matrix and rectangle
 * with the source's. Without a source it still answers with its own matrix and region.
 */
#include "effects-framework/renderer/texture/SubRegionTexture.h"

namespace plimo::renderer {

SubRegionTexture::SubRegionTexture(RenderContext& context) : BaseTexture(context) {}

void SubRegionTexture::bind(int samplerIndex) {
  if (const auto source = source_) source->bind(samplerIndex);
}

glm::mat4 SubRegionTexture::getSamplerTransform() {
  const auto source = source_;
  return source ? matrix_ * source->getSamplerTransform() : matrix_;
}

glm::vec4 SubRegionTexture::getRegion() {
  const auto source = source_;
  if (!source) return region_;
  const glm::vec4 s = source->getRegion();
  // A source region (0.5, 0, 0.5, 1) with an own region (0.5, 0.25, 0.5, 0.5) gives (0.75, 0.25,
  // 0.25, 0.5).
  return glm::vec4(s.x + s.z * region_.x, s.y + s.w * region_.y, s.z * region_.z, s.w * region_.w);
}

int SubRegionTexture::getSamplerCount() {
  const auto source = source_;
  return source ? source->getSamplerCount() : 0;
}

std::unique_ptr<ShaderComponents> SubRegionTexture::createSamplerComponents(int samplerIndex) {
  const auto source = source_;
  return source ? source->createSamplerComponents(samplerIndex) : nullptr;
}

}  // namespace plimo::renderer
