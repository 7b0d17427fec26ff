/*
 * Turns a path into a playback item. VideoDataServiceAndroid asks the Java service for a Java
 * item, finds that item's native peer, registers a new provider with the service peer and binds
 * the two, then wraps everything in a VideoPlaybackItem. The provider list and render context live
 * in VideoServiceAndroid and are reached through the link, so they end with the peer.
 */
#include "native/rivozorevoder/services/video/VideoServiceAndroid.h"

#include <utility>

#include "effects-framework/platform/io/LineReader.h"
#include "native/rivozorevoder/JavaServiceCalls.h"
#include "native/rivozorevoder/services/video/PlaybackItemAndroid.h"

namespace plimo::services::android {

namespace jni = velkor::jni;

IVideoServiceAndroid::~IVideoServiceAndroid() = default;

VideoServiceAndroid::VideoServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<VideoServiceAndroid>>(this)) {}

VideoServiceAndroid::~VideoServiceAndroid() { link_->clear(); }

void VideoServiceAndroid::registerNatives() { javaClass()->registerNatives({initHybridMethod()}); }

jni::local_ref<jni::JObject> VideoServiceAndroid::askForItem(jobject javaObject,
                                                             const std::string& path) {
  // The descriptor is built from the item class's own constant, once; the temporary string lives
  // until the lookup has finished.
  static const jmethodID id = method(
      "getPlaybackItem",
      jni::methodDescriptor({jni::JString::kJavaDescriptor}, PlaybackItemAndroid::kJavaDescriptor)
          .c_str());
  JNIEnv* env = jni::Environment::current();
  jni::local_ref<jni::JString> text = jni::make_jstring(path);
  // The result is adopted before the exception check, so the local reference has an owner
  // whichever way the method ends.
  auto item = jni::adopt_local<jni::JObject>(env->CallObjectMethod(javaObject, id, text.get()));
  jni::throwPendingJniExceptionAsCppException();
  return item;
}

VideoDataServiceAndroid::VideoDataServiceAndroid(
    std::shared_ptr<PeerLink<VideoServiceAndroid>> link, std::string cacheFolder)
    : link_(std::move(link)), cacheFolder_(std::move(cacheFolder)) {}

std::shared_ptr<IVideoDataService::IPlaybackItem> VideoDataServiceAndroid::getPlaybackItem(
    const std::string& path) {
  jni::local_ref<jni::JObject> item = link_->withJavaObject(
      [&](jobject object) { return VideoServiceAndroid::askForItem(object, path); },
      [] { return jni::local_ref<jni::JObject>(); });
  if (!item) return nullptr;
  // Kept until the item is bound: Java may release its item on another thread.
  jni::KeptPeer<PlaybackItemAndroid> peer = jni::keepPeerOf<PlaybackItemAndroid>(item);
  auto provider = std::make_shared<VideoDataProviderAndroid>();
  // Java may have released the service during its answer: then no item either.
  bool held = false;
  renderer::RenderContext* context = link_->readPeer(
      [&](VideoServiceAndroid& service) {
        // Registering the provider and reading the context happen in one visit to the peer, so the
        // peer cannot go away between them.
        held = true;
        return service.addProvider(provider);
      },
      []() -> renderer::RenderContext* { return nullptr; });
  if (!held) return nullptr;
  // A Java item answered twice is bound to the newest item: its frames go there only.
  peer->bind(provider, context);
  return std::make_shared<VideoPlaybackItem>(item, peer->link(), std::move(provider), path,
                                             cacheFolder_);
}

std::shared_ptr<IVideoDataService::IPlaybackItem> VideoDataServiceAndroid::getPlaybackItem(
    platform::IInputStream& stream) {
  // The stream's whole content is taken as the path, not as video data.
  return getPlaybackItem(platform::readAll(stream));
}

void VideoDataServiceAndroid::setRenderContext(renderer::RenderContext& context) {
  // Affects items made from now on: a bound peer keeps the context it was given. The call has no
  // effect once the service peer is gone.
  link_->readPeer([&](VideoServiceAndroid& peer) { peer.setRenderContext(context); }, [] {});
}

std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>>
VideoDataServiceAndroid::getVideoDataProviders() {
  // The list is copied while the link holds the peer, so the caller can walk it while new items
  // add providers.
  return link_->readPeer(
      [](VideoServiceAndroid& peer) { return peer.getVideoDataProviders(); },
      [] { return std::vector<std::shared_ptr<dataprovider::IVideoDataProvider>>(); });
}

}  // namespace plimo::services::android
