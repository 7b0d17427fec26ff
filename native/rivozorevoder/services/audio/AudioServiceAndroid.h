// The audio service on Android: the native peer of the Java AudioServiceImpl, and the
// engine-facing service, which forwards each operation to Java on the calling thread through a
// link the peer clears; once the peer is gone every operation does nothing.
#pragma once

#include <memory>

#include <jni.h>

#include "effects-framework/scene/AudioService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

class FXBRIDGE_EXPORT AudioServiceAndroid : public JavaServicePeer<AudioServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/audio/implementation/AudioServiceImpl;";

  explicit AudioServiceAndroid(jobject javaObject);
  ~AudioServiceAndroid() override;

  static void registerNatives();

  // One Java call each to the peer's Java object; a Java exception continues here.
  static void play(jobject javaObject, const AudioPlaybackParams& source);
  static void stop(jobject javaObject, const AudioPlaybackParams& source);
  // Processors by ascending name within each element, parameters by ascending name; an element
  // without entries leaves its slot null. Nothing reaches Java when a step fails.
  static void addMicrophoneProcessors(jobject javaObject, const MicrophoneProcessors& processors);
  static void removeMicrophoneProcessors(jobject javaObject);
  static void setMicrophoneVolume(jobject javaObject, float volume);

  std::shared_ptr<PeerLink<AudioServiceAndroid>> link() const { return link_; }

 private:
  std::shared_ptr<PeerLink<AudioServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT JavaAudioService : public IAudioService {
 public:
  explicit JavaAudioService(std::shared_ptr<PeerLink<AudioServiceAndroid>> link);

  void play(const AudioPlaybackParams& source) override;
  void stop(const AudioPlaybackParams& source) override;
  void addMicrophoneProcessors(const MicrophoneProcessors& processors) override;
  void removeMicrophoneProcessors() override;
  void setMicrophoneVolume(float volume) override;
  // Java has no such call.
  void notifyNothingPlaying() override {}

 private:
  template <class Use>
  void forward(Use&& use);

  std::shared_ptr<PeerLink<AudioServiceAndroid>> link_;
};

using AudioServiceAdapter = JavaAudioService;

}  // namespace plimo::services::android
