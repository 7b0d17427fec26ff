// What the renderer's video texture needs of the platform's video service: a playback item it
// can start, pause and tear down, and the item's provider of the latest decoded frame (a ready
// texture) or the reason why there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wemble/Expected.h>

#include "effects-framework/FxEngineExport.h"

namespace plimo::renderer {
class ITexture;
struct RenderContext;
}  // namespace plimo::renderer

namespace plimo::platform {
class IInputStream;
}  // namespace plimo::platform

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

  // A private copy of the current value; a frame's texture is shared with the copy.
  virtual std::shared_ptr<const VideoData> getVideoData() = 0;
  // What the renderer calls, on the GL thread while writers may run elsewhere.
  virtual std::shared_ptr<const VideoData> getLatestVideoData() { return getVideoData(); }
  virtual ~IVideoDataProvider();
};

}  // namespace plimo::dataprovider

namespace plimo::services {

class FXENGINE_EXPORT IVideoDataService {
 public:
  // Durations and positions are the player's milliseconds.
  class FXENGINE_EXPORT IPlaybackItem {
   public:
    virtual void prepare() = 0;
    // Ends playback and releases what the item holds.
    virtual void teardown() = 0;
    virtual void resume() = 0;
    virtual void pause() = 0;
    virtual void seek(int64_t position) = 0;
    virtual void setLooping(bool looping) = 0;
    virtual int64_t getDuration() = 0;
    virtual int64_t getPosition() = 0;
    // Never empty.
    virtual std::shared_ptr<dataprovider::IVideoDataProvider> getVideoDataProvider() = 0;
    virtual ~IPlaybackItem();
  };

  // Empty when the platform gives no item for `path`.
  virtual std::shared_ptr<IPlaybackItem> getPlaybackItem(const std::string& path) = 0;
  // The whole stream is the path. Throws "Couldn't read all of stream data" on a short read.
  virtual std::shared_ptr<IPlaybackItem> getPlaybackItem(platform::IInputStream& stream) = 0;
  // Items made later draw their frames on `context`; it outlives them.
  virtual void setRenderContext(renderer::RenderContext& context) = 0;
  // Every provider handed out so far, in the order the items were made.
  virtual std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>>
  getVideoDataProviders() = 0;
  virtual ~IVideoDataService();
};

}  // namespace plimo::services
