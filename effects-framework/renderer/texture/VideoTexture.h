// The switchable texture that shows a video: entry 0 is the latest decoded frame, polled from the
// playback item's provider at every use; entries 1 (no frame yet) and 2 (playback error) are the
// textures shown instead. VideoTextureStorage hands a playback item to a video texture and
// starts it, looping.
#pragma once

#include <memory>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/renderer/texture/ImageTextureStorage.h"
#include "effects-framework/renderer/texture/SwitchableTexture.h"
#include "effects-framework/renderer/texture/VideoDataProvider.h"

namespace plimo::renderer {

class FXENGINE_EXPORT VideoTexture : public SwitchableTexture {
 public:
  static constexpr size_t kFrameEntry = 0;
  static constexpr size_t kNotReadyEntry = 1;
  static constexpr size_t kPlaybackErrorEntry = 2;

  // Three empty entries, entry 0 current.
  explicit VideoTexture(RenderContext& context);
  // Pauses and tears down the playback item.
  ~VideoTexture() override;

  void setPlaybackItem(std::shared_ptr<services::IVideoDataService::IPlaybackItem> item);

  // Each polls the provider first. A result that is neither a frame nor a reason throws
  // wemble::BadExpectedAccess.
  void bind(int samplerIndex) override;
  glm::mat4 getSamplerTransform() override;
  glm::vec4 getRegion() override;
  int getSamplerCount() override;
  int getImageCount() const override;
  std::unique_ptr<ShaderComponents> createSamplerComponents(int samplerIndex) override;
  bool shouldUpdateSamplerComponents(TextureHolder* holder) const override;

  // A new frame in entry 0 is no change of kind: the holders' flags stay as they were.
  void setTexture(size_t index, std::shared_ptr<ITexture> texture) override;

 private:
  // Takes the provider's latest frame into entry 0 or switches to the entry of its reason.
  void poll() const;

  std::shared_ptr<services::IVideoDataService::IPlaybackItem> playbackItem_;
};

class FXENGINE_EXPORT VideoTextureStorage : public ITextureStorage {
 public:
  explicit VideoTextureStorage(std::shared_ptr<services::IVideoDataService::IPlaybackItem> item);

  // Requires: `texture` is a VideoTexture. Gives it the item, then setLooping (true), prepare
  // and resume.
  void loadTexture(ITexture& texture) override;

 private:
  std::shared_ptr<services::IVideoDataService::IPlaybackItem> playbackItem_;
};

}  // namespace plimo::renderer
