/*
 * Shows a video through a switchable texture by refreshing the current entry at each use. Every
 * overridden query polls the playback item's provider, which either stores a new frame or switches
 * to a fallback entry, and then lets the base class answer for the entry now current. The storage
 * gives a texture its playback item and starts playback, and the texture stops the item when it is
 * destroyed.
 */
#include "effects-framework/renderer/texture/VideoTexture.h"

#include <utility>

#include "effects-framework/common/SoftAssert.h"

namespace plimo::dataprovider {
IVideoDataProvider::~IVideoDataProvider() = default;
}  // namespace plimo::dataprovider

namespace plimo::services {
IVideoDataService::IPlaybackItem::~IPlaybackItem() = default;
IVideoDataService::~IVideoDataService() = default;
}  // namespace plimo::services

namespace plimo::renderer {

VideoTexture::VideoTexture(RenderContext& context) : SwitchableTexture(context) {
  // The entries must exist before poll stores into or switches to indices 0 to 2.
  resizeTextures(3);
}

VideoTexture::~VideoTexture() {
  if (playbackItem_) {
    playbackItem_->pause();
    playbackItem_->teardown();
  }
}

void VideoTexture::setPlaybackItem(
    std::shared_ptr<services::IVideoDataService::IPlaybackItem> item) {
  playbackItem_ = std::move(item);
}

void VideoTexture::poll() const {
  // Without an item, a provider or a result, the entry shown last stays current.
  if (!playbackItem_) return;
  const auto provider = playbackItem_->getVideoDataProvider();
  if (!provider) return;
  const auto result = provider->getLatestVideoData();
  if (!result) return;
  // Polling changes what the texture presents, also from const queries.
  auto& self = const_cast<VideoTexture&>(*this);
  if (result->hasError()) {
    switch (result->error()) {
      case dataprovider::IVideoDataProvider::NotReady:
        self.switchTo(kNotReadyEntry);
        break;
      case dataprovider::IVideoDataProvider::PlaybackError:
        self.switchTo(kPlaybackErrorEntry);
        break;
    }
    return;
  }
  // The frame goes in before the switch, so entry 0 already holds it when it becomes current.
  self.setTexture(kFrameEntry, result->value().texture);
  self.switchTo(kFrameEntry);
}

void VideoTexture::bind(int samplerIndex) {
  poll();
  SwitchableTexture::bind(samplerIndex);
}

glm::mat4 VideoTexture::getSamplerTransform() {
  poll();
  return SwitchableTexture::getSamplerTransform();
}

glm::vec4 VideoTexture::getRegion() {
  poll();
  return SwitchableTexture::getRegion();
}

int VideoTexture::getSamplerCount() {
  poll();
  return SwitchableTexture::getSamplerCount();
}

int VideoTexture::getImageCount() const {
  poll();
  return SwitchableTexture::getImageCount();
}

std::unique_ptr<ShaderComponents> VideoTexture::createSamplerComponents(int samplerIndex) {
  poll();
  return SwitchableTexture::createSamplerComponents(samplerIndex);
}

bool VideoTexture::shouldUpdateSamplerComponents(TextureHolder* holder) const {
  poll();
  return SwitchableTexture::shouldUpdateSamplerComponents(holder);
}

void VideoTexture::setTexture(size_t index, std::shared_ptr<ITexture> texture) {
  if (index != kFrameEntry) {
    SwitchableTexture::setTexture(index, std::move(texture));
    return;
  }
  // The base call may change the holders' flags, so they are copied first and put back afterwards.
  HolderMap saved = getHolders();
  // Keeps a reference for the loop below, because the next line moves the argument away.
  const std::shared_ptr<ITexture> frame = texture;
  SwitchableTexture::setTexture(index, std::move(texture));
  setHolders(std::move(saved));
  // A null frame still gets the saved flags back but has nobody to notify.
  if (frame) {
    for (const auto& [holder, record] : getHolders()) frame->onSamplerComponentsUpdated(holder);
  }
}

VideoTextureStorage::VideoTextureStorage(
    std::shared_ptr<services::IVideoDataService::IPlaybackItem> item)
    : playbackItem_(std::move(item)) {}

void VideoTextureStorage::loadTexture(ITexture& texture) {
  auto* video = dynamic_cast<VideoTexture*>(&texture);
  PLIMO_SOFT_ASSERT(video != nullptr);
  // The soft assert may let execution continue, so a texture of another type is left untouched
  // here.
  if (video == nullptr) return;
  video->setPlaybackItem(playbackItem_);
  playbackItem_->setLooping(true);
  playbackItem_->prepare();
  playbackItem_->resume();
}

}  // namespace plimo::renderer
