/*
 * Forwards texture queries to whichever frame the fractional position selects. The position is
 * evaluated afresh on each call, so moving it between bind and getRegion can make the two answer
 * for different frames. getImageCount is the exception: it counts the list entries, empty ones
 * included, and ignores the position.
 */
#include "effects-framework/renderer/texture/FrameSequenceTexture.h"

#include <cstdint>
#include <utility>

namespace plimo::renderer {

FrameSequenceTexture::FrameSequenceTexture(RenderContext& context) : BaseTexture(context) {}

void FrameSequenceTexture::addTexture(std::shared_ptr<ITexture> texture) {
  textures_.push_back(std::move(texture));
}

void FrameSequenceTexture::clearTextures() { textures_.clear(); }

std::shared_ptr<ITexture> FrameSequenceTexture::current() const {
  // Truncation toward zero; positions beyond the int range select nothing.
  if (!(frame_ > -1.0f && frame_ < static_cast<float>(textures_.size()))) return nullptr;
  // With three frames, 2.7 gives 2 and -0.5 gives 0, while 3.0 and -1.0 have already been turned
  // away. NaN fails both comparisons of that range test, so it never reaches the cast.
  const auto index = static_cast<size_t>(static_cast<int32_t>(frame_));
  return index < textures_.size() ? textures_[index] : nullptr;
}

void FrameSequenceTexture::bind(int samplerIndex) {
  if (const auto texture = current()) texture->bind(samplerIndex);
}

glm::mat4 FrameSequenceTexture::getSamplerTransform() {
  const auto texture = current();
  return texture ? texture->getSamplerTransform() : glm::mat4(1.0f);
}

glm::vec4 FrameSequenceTexture::getRegion() {
  const auto texture = current();
  return texture ? texture->getRegion() : glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
}

int FrameSequenceTexture::getSamplerCount() {
  const auto texture = current();
  return texture ? texture->getSamplerCount() : 0;
}

int FrameSequenceTexture::getImageCount() const { return static_cast<int>(textures_.size()); }

std::unique_ptr<ShaderComponents> FrameSequenceTexture::createSamplerComponents(int samplerIndex) {
  const auto texture = current();
  return texture ? texture->createSamplerComponents(samplerIndex) : nullptr;
}

}  // namespace plimo::renderer
