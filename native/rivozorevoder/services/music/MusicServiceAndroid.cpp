#include "native/rivozorevoder/services/music/MusicServiceAndroid.h"

#include <utility>

#include "native/rivozorevoder/services/PromiseAdapters.h"

namespace plimo::services::android {

namespace jni = velkor::jni;

MusicServiceAndroid::MusicServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<MusicServiceAndroid>>(this)) {}

MusicServiceAndroid::~MusicServiceAndroid() { link_->clear(); }

void MusicServiceAndroid::registerNatives() { javaClass()->registerNatives({initHybridMethod()}); }

std::future<std::string> MusicServiceAndroid::getCurrentSongTitle(jobject javaObject) {
  static const jmethodID request = method("getCurrentSongTitle", kPromiseRequestDescriptor);
  return requestString(javaObject, request);
}

std::future<std::string> MusicServiceAndroid::getCurrentSongArtist(jobject javaObject) {
  static const jmethodID request = method("getCurrentSongArtist", kPromiseRequestDescriptor);
  return requestString(javaObject, request);
}

std::future<std::string> MusicServiceAndroid::getCurrentSongGenre(jobject javaObject) {
  static const jmethodID request = method("getCurrentSongGenre", kPromiseRequestDescriptor);
  return requestString(javaObject, request);
}

std::future<int32_t> MusicServiceAndroid::getCurrentSongPlaybackTimeMs(jobject javaObject) {
  static const jmethodID request =
      method("getCurrentSongPlaybackTimeMs", kPromiseRequestDescriptor);
  return promisebridge::requestWithPromise(
      std::make_unique<IntPromiseAdapter>(), [&](jobject promise) {
        jni::Environment::current()->CallVoidMethod(javaObject, request, promise);
      });
}

MusicServiceBridge::MusicServiceBridge(std::shared_ptr<PeerLink<MusicServiceAndroid>> link)
    : link_(std::move(link)) {}

std::future<std::string> MusicServiceBridge::getCurrentSongTitle() {
  return link_->withJavaObject(&MusicServiceAndroid::getCurrentSongTitle,
                               [] { return serviceGoneFuture<std::string>(); });
}

std::future<std::string> MusicServiceBridge::getCurrentSongArtist() {
  return link_->withJavaObject(&MusicServiceAndroid::getCurrentSongArtist,
                               [] { return serviceGoneFuture<std::string>(); });
}

std::future<std::string> MusicServiceBridge::getCurrentSongGenre() {
  return link_->withJavaObject(&MusicServiceAndroid::getCurrentSongGenre,
                               [] { return serviceGoneFuture<std::string>(); });
}

std::future<int32_t> MusicServiceBridge::getCurrentSongPlaybackTimeMs() {
  return link_->withJavaObject(&MusicServiceAndroid::getCurrentSongPlaybackTimeMs,
                               [] { return serviceGoneFuture<int32_t>(); });
}

}  // namespace plimo::services::android
