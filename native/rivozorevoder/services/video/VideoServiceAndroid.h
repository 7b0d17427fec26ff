// The video service on Android: the native peer of the Java VideoServiceImpl, which makes one
// Java PlaybackItem per video, and the engine-facing service, which reaches the peer through a
// link the peer clears (then it gives no items and no providers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <jni.h>

#include "effects-framework/renderer/texture/VideoDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

// The host's video object as the Android side sees it.
class FXBRIDGE_EXPORT IVideoServiceAndroid {
 public:
  virtual ~IVideoServiceAndroid();
};

class FXBRIDGE_EXPORT VideoServiceAndroid : public JavaServicePeer<VideoServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/VideoServiceImpl;";

  explicit VideoServiceAndroid(jobject javaObject);
  ~VideoServiceAndroid() override;

  static void registerNatives();

  // Asks Java for the item of `path`; empty when Java gives none. A Java exception continues
  // here.
  std::shared_ptr<IVideoDataService::IPlaybackItem> getPlaybackItem(const std::string& path,
                                                                    const std::string& cacheFolder);
  void setRenderContext(renderer::RenderContext& context) { renderContext_ = &context; }
  std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>> getVideoDataProviders() const {
    return providers_;
  }
  std::shared_ptr<PeerLink<VideoServiceAndroid>> link() const { return link_; }

 private:
  std::shared_ptr<PeerLink<VideoServiceAndroid>> link_;
  std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>> providers_;
  renderer::RenderContext* renderContext_ = nullptr;
};

class FXBRIDGE_EXPORT VideoDataServiceAndroid : public IVideoDataService,
                                                public IVideoServiceAndroid {
 public:
  // Items delete only files inside `cacheFolder`; empty: none.
  VideoDataServiceAndroid(std::shared_ptr<PeerLink<VideoServiceAndroid>> link,
                          std::string cacheFolder);

  std::shared_ptr<IPlaybackItem> getPlaybackItem(const std::string& path) override;
  std::shared_ptr<IPlaybackItem> getPlaybackItem(platform::IInputStream& stream) override;
  void setRenderContext(renderer::RenderContext& context) override;
  std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>> getVideoDataProviders() override;

 private:
  std::shared_ptr<PeerLink<VideoServiceAndroid>> link_;
  std::string cacheFolder_;
};

using VideoServiceAdapter = VideoDataServiceAndroid;

}  // namespace plimo::services::android
