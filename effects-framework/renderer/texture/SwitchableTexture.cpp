/*
 * Forwards texture queries to the entry at the current index and keeps holders informed when that
 * entry changes. Holders are registered with this texture and with its entries, so a change inside
 * the current entry is noticed through shouldUpdateSamplerComponents as well.
 */
#include "effects-framework/renderer/texture/SwitchableTexture.h"

#include <utility>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::renderer {
namespace {

// Indexes above this are not expected of the effects that fill the list.
constexpr size_t kLargestExpectedIndex = 9;

}  // namespace

SwitchableTexture::SwitchableTexture(RenderContext& context) : BaseTexture(context) {}

std::shared_ptr<ITexture> SwitchableTexture::current() const {
  return currentIndex_ < textures_.size() ? textures_[currentIndex_] : nullptr;
}

void SwitchableTexture::bind(int samplerIndex) {
  if (const auto texture = current()) texture->bind(samplerIndex);
}

glm::mat4 SwitchableTexture::getSamplerTransform() {
  const auto texture = current();
  return texture ? texture->getSamplerTransform() : glm::mat4(1.0f);
}

glm::vec4 SwitchableTexture::getRegion() {
  const auto texture = current();
  return texture ? texture->getRegion() : glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
}

int SwitchableTexture::getSamplerCount() {
  const auto texture = current();
  return texture ? texture->getSamplerCount() : 0;
}

int SwitchableTexture::getImageCount() const { return static_cast<int>(textures_.size()); }

std::unique_ptr<ShaderComponents> SwitchableTexture::createSamplerComponents(int samplerIndex) {
  const auto texture = current();
  return texture ? texture->createSamplerComponents(samplerIndex) : nullptr;
}

void SwitchableTexture::attachHolder(TextureHolder* holder) {
  BaseTexture::attachHolder(holder);
  for (const auto& texture : textures_) {
    if (texture) texture->attachHolder(holder);
  }
}

void SwitchableTexture::detachHolder(TextureHolder* holder) {
  for (const auto& texture : textures_) {
    if (texture) texture->detachHolder(holder);
  }
  BaseTexture::detachHolder(holder);
}

bool SwitchableTexture::shouldUpdateSamplerComponents(TextureHolder* holder) const {
  if (BaseTexture::shouldUpdateSamplerComponents(holder)) return true;
  const auto texture = current();
  return texture ? texture->shouldUpdateSamplerComponents(holder) : false;
}

// Passed on to the current entry too, since shouldUpdateSamplerComponents consults both; otherwise
// the entry's own flag would keep asking for a rebuild.
void SwitchableTexture::onSamplerComponentsUpdated(TextureHolder* holder) {
  BaseTexture::onSamplerComponentsUpdated(holder);
  if (const auto texture = current()) texture->onSamplerComponentsUpdated(holder);
}

void SwitchableTexture::setTexture(size_t index, std::shared_ptr<ITexture> texture) {
  PLIMO_SOFT_ASSERT(texture != nullptr);
  PLIMO_SOFT_ASSERT(index <= kLargestExpectedIndex);
  // Storing at index 3 in an empty list makes four entries, with 0 to 2 empty; hence the null
  // checks wherever entries are used.
  if (index >= textures_.size()) textures_.resize(index + 1);
  std::shared_ptr<ITexture>& entry = textures_[index];
  if (entry == texture) return;
  // Existing holders move from the old entry to the new one, because attachHolder only reaches the
  // entries present when it is called.
  if (entry) {
    for (const auto& [holder, record] : getHolders()) entry->detachHolder(holder);
  }
  entry = std::move(texture);
  if (entry) {
    for (const auto& [holder, record] : getHolders()) entry->attachHolder(holder);
  }
  // Replacing another entry needs no rebuild now; switchTo marks the holders when that entry is
  // selected.
  if (index == currentIndex_) markSamplerComponentsDirty();
}

void SwitchableTexture::switchTo(size_t index) {
  // The index alone decides: going from 5 to 7 in a two-entry list marks holders dirty although
  // both select nothing.
  if (index != currentIndex_) markSamplerComponentsDirty();
  currentIndex_ = index;
}

std::shared_ptr<ITexture> SwitchableTexture::getTexture(size_t index) const {
  return index < textures_.size() ? textures_[index] : nullptr;
}

}  // namespace plimo::renderer
