// What the renderer's video texture needs of the platform's video service: a playback item it
// can start, pause and tear down, and the item's provider of the latest decoded frame (a ready
// texture) or the reason why there is none.
#pragma once

#include <wemble/Expected.h>

#include <cstdint>
#include <memory>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {
class ITexture;
}  // namespace plimo::renderer

namespace plimo::dataprovider {

struct VideoFrame {
  std::shared_ptr<renderer::ITexture> texture;
  int64_t timestampMs = 0;
};

class FXENGINE_EXPORT IVideoDataProvider {
 public:
  enum SkippingReason : int32_t {
    NotReady = 0,       // no frame yet
    PlaybackError = 1,  // the player reported an error
  };
  // A frame, a skipping reason, or (default-constructed) neither.
  using VideoData = wemble::Expected<VideoFrame, SkippingReason>;

  // Empty when no result exists yet. Called on the GL thread while writers may run elsewhere.
  virtual std::shared_ptr<const VideoData> getLatestVideoData() = 0;
  virtual ~IVideoDataProvider();
};

}  // namespace plimo::dataprovider

namespace plimo::services {

class FXENGINE_EXPORT IVideoDataService {
 public:
  class FXENGINE_EXPORT IPlaybackItem {
   public:
    virtual void prepare() = 0;
    // Ends playback and releases what the item holds.
    virtual void teardown() = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void setLooping(bool looping) = 0;
    virtual std::shared_ptr<dataprovider::IVideoDataProvider> getVideoDataProvider() = 0;
    virtual ~IPlaybackItem();
  };

  virtual ~IVideoDataService();
};

}  // namespace plimo::services
