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

  // Asks the peer's Java object for the Java item of `path`; null when Java gives none. A Java
  // exception continues here.
  static velkor::jni::local_ref<velkor::jni::JObject> askForItem(jobject javaObject,
                                                                 const std::string& path);
  std::shared_ptr<PeerLink<VideoServiceAndroid>> link() const { return link_; }

  // Requires: the link's mutex is held (the bridge reaches these through readPeer).
  void setRenderContext(renderer::RenderContext& context) { renderContext_ = &context; }
  std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>> getVideoDataProviders() const {
    return providers_;
  }
  // Keeps `provider` among the service's providers; the context its frames are drawn on.
  renderer::RenderContext* addProvider(std::shared_ptr<dataprovider::IVideoDataProvider> provider) {
    providers_.push_back(std::move(provider));
    return renderContext_;
  }

 private:
  std::shared_ptr<PeerLink<VideoServiceAndroid>> link_;
  // Guarded by the link's mutex.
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
