// One video of the video service: the native peer of a Java PlaybackItem, which forwards the
// engine's requests to the Java player and turns its frame and error reports into the item's
// frame cell, and the engine-facing item, which reaches the peer through a link the peer clears.
// Reports come on Java's threads while the engine may bind the peer again, so the binding has a
// lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <jni.h>

#include "effects-framework/renderer/texture/VideoDataProvider.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"
#include "native/rivozorevoder/services/video/VideoDataProviderAndroid.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT PlaybackItemAndroid : public JavaServicePeer<PlaybackItemAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/video/implementation/PlaybackItem;";

  explicit PlaybackItemAndroid(jobject javaObject);
  ~PlaybackItemAndroid() override;

  // "initHybrid", "newVideoDataAvailable" and "videoError".
  static void registerNatives();

  // Frames go to `provider` from now on, drawn on `context` (null: no frames are made).
  void bind(std::shared_ptr<VideoDataProviderAndroid> provider, renderer::RenderContext* context);
  std::shared_ptr<PeerLink<PlaybackItemAndroid>> link() const { return link_; }

  // The provider frames go to now; empty before the binding.
  std::shared_ptr<VideoDataProviderAndroid> boundProvider();

  // One Java call each to the peer's Java object, on the calling thread; a Java exception
  // continues here.
  static void prepare(jobject javaObject);
  static void teardown(jobject javaObject);
  static void resume(jobject javaObject);
  static void pause(jobject javaObject);
  // The low 32 bits of `position` reach Java.
  static void seek(jobject javaObject, int64_t position);
  static void setLooping(jobject javaObject, bool looping);
  static int64_t getDuration(jobject javaObject);
  static int64_t getPosition(jobject javaObject);

  // The natives. A report before the binding, without a render context, or with fewer than 16
  // matrix floats is dropped; so is an error report before the binding.
  void newVideoDataAvailable(jint textureName, jint target, jfloatArray matrix, jlong timestampNs);
  void videoError();

 private:
  static void callVoid(jobject javaObject, jmethodID method);

  std::shared_ptr<PeerLink<PlaybackItemAndroid>> link_;
  std::mutex bindingMutex_;
  std::shared_ptr<VideoDataProviderAndroid> provider_;
  renderer::RenderContext* renderContext_ = nullptr;
};

// The item the engine holds. It keeps its Java item alive until its own end, so the Java service
// may drop the item (keep only its last one, say) while the engine still plays it. Its file is
// deleted at teardown and destruction only when it lies inside the cache folder (see
// removeCachedVideoFile); an empty folder deletes nothing.
class FXBRIDGE_EXPORT VideoPlaybackItem : public IVideoDataService::IPlaybackItem {
 public:
  // std::bad_alloc when JNI cannot make the global reference to `javaItem`.
  VideoPlaybackItem(velkor::jni::alias_ref<velkor::jni::JObject> javaItem,
                    std::shared_ptr<PeerLink<PlaybackItemAndroid>> peer,
                    std::shared_ptr<VideoDataProviderAndroid> provider, std::string path,
                    std::string cacheFolder);
  ~VideoPlaybackItem() override;

  // Once the Java item is gone these do nothing and the getters answer 0; teardown still
  // removes the file. prepare resets the frame cell to NotReady after Java's call.
  void prepare() override;
  void teardown() override;
  void resume() override;
  void pause() override;
  void seek(int64_t position) override;
  void setLooping(bool looping) override;
  int64_t getDuration() override;
  int64_t getPosition() override;
  std::shared_ptr<dataprovider::IVideoDataProvider> getVideoDataProvider() override;

 private:
  void removeFile();

  velkor::jni::global_ref<velkor::jni::JObject> javaItem_;
  std::shared_ptr<PeerLink<PlaybackItemAndroid>> peer_;
  std::shared_ptr<VideoDataProviderAndroid> provider_;
  std::string path_;
  std::string cacheFolder_;
};

}  // namespace plimo::services::android
