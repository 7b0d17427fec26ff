#include "native/rivozorevoder/services/video/VideoServiceAndroid.h"

#include <utility>

#include "effects-framework/platform/io/LineReader.h"
#include "native/rivozorevoder/services/video/PlaybackItemAndroid.h"

namespace plimo::services::android {

namespace jni = velkor::jni;

IVideoServiceAndroid::~IVideoServiceAndroid() = default;

VideoServiceAndroid::VideoServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<VideoServiceAndroid>>(this)) {}

VideoServiceAndroid::~VideoServiceAndroid() { link_->clear(); }

void VideoServiceAndroid::registerNatives() { javaClass()->registerNatives({initHybridMethod()}); }

std::shared_ptr<IVideoDataService::IPlaybackItem> VideoServiceAndroid::getPlaybackItem(
    const std::string& path, const std::string& cacheFolder) {
  static const jmethodID id = method(
      "getPlaybackItem",
      jni::methodDescriptor({jni::JString::kJavaDescriptor}, PlaybackItemAndroid::kJavaDescriptor)
          .c_str());
  JNIEnv* env = jni::Environment::current();
  jni::local_ref<jni::JString> text = jni::make_jstring(path);
  auto item =
      jni::adopt_local<jni::JObject>(env->CallObjectMethod(javaObject().get(), id, text.get()));
  jni::throwPendingJniExceptionAsCppException();
  if (!item) return nullptr;
  PlaybackItemAndroid* peer = PlaybackItemAndroid::nativePeer(item);
  auto provider = std::make_shared<VideoDataProviderAndroid>();
  // A Java item answered twice is bound to the newest item: its frames go there only.
  peer->bind(provider, renderContext_);
  providers_.push_back(provider);
  return std::make_shared<VideoPlaybackItem>(peer->link(), std::move(provider), path, cacheFolder);
}

VideoDataServiceAndroid::VideoDataServiceAndroid(
    std::shared_ptr<PeerLink<VideoServiceAndroid>> link, std::string cacheFolder)
    : link_(std::move(link)), cacheFolder_(std::move(cacheFolder)) {}

std::shared_ptr<IVideoDataService::IPlaybackItem> VideoDataServiceAndroid::getPlaybackItem(
    const std::string& path) {
  return link_->withPeer(
      [&](VideoServiceAndroid& peer) { return peer.getPlaybackItem(path, cacheFolder_); },
      [] { return std::shared_ptr<IPlaybackItem>(); });
}

std::shared_ptr<IVideoDataService::IPlaybackItem> VideoDataServiceAndroid::getPlaybackItem(
    platform::IInputStream& stream) {
  return getPlaybackItem(platform::readAll(stream));
}

void VideoDataServiceAndroid::setRenderContext(renderer::RenderContext& context) {
  link_->withPeer([&](VideoServiceAndroid& peer) { peer.setRenderContext(context); }, [] {});
}

std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>>
VideoDataServiceAndroid::getVideoDataProviders() {
  return link_->withPeer(
      [](VideoServiceAndroid& peer) { return peer.getVideoDataProviders(); },
      [] { return std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>>(); });
}

}  // namespace plimo::services::android
