// The music service on Android: the native peer of the Java MusicServiceImpl, whose four song
// requests Java answers through data promises, and the bridge the engine holds, which reaches
// the peer through a link the peer clears.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include <jni.h>

#include "effects-framework/AREngineServices/MusicServiceBase.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT MusicServiceAndroid : public JavaServicePeer<MusicServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/music/implementation/MusicServiceImpl;";

  explicit MusicServiceAndroid(jobject javaObject);
  ~MusicServiceAndroid() override;

  static void registerNatives();

  // Each a new Java request to the peer's Java object on the calling thread; a Java exception
  // continues here.
  static std::future<std::string> getCurrentSongTitle(jobject javaObject);
  static std::future<std::string> getCurrentSongArtist(jobject javaObject);
  static std::future<std::string> getCurrentSongGenre(jobject javaObject);
  static std::future<int32_t> getCurrentSongPlaybackTimeMs(jobject javaObject);
  std::shared_ptr<PeerLink<MusicServiceAndroid>> link() const { return link_; }

 private:
  std::shared_ptr<PeerLink<MusicServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT MusicServiceBridge : public MusicServiceBase {
 public:
  explicit MusicServiceBridge(std::shared_ptr<PeerLink<MusicServiceAndroid>> link);
  std::future<std::string> getCurrentSongTitle() override;
  std::future<std::string> getCurrentSongArtist() override;
  std::future<std::string> getCurrentSongGenre() override;
  std::future<int32_t> getCurrentSongPlaybackTimeMs() override;

 private:
  std::shared_ptr<PeerLink<MusicServiceAndroid>> link_;
};

using MusicServiceAdapter = MusicServiceBridge;

}  // namespace plimo::services::android
