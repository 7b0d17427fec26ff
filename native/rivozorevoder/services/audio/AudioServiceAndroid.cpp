#include "native/rivozorevoder/services/audio/AudioServiceAndroid.h"

#include <utility>

#include <soundfilters/AudioProcessorConfigurationJni.h>

namespace plimo::services::android {

namespace jni = velkor::jni;
using velkor::soundfilters::AudioProcessorConfigurationJni;

namespace {
jboolean javaBool(bool value) { return static_cast<jboolean>(value ? JNI_TRUE : JNI_FALSE); }
}  // namespace

AudioServiceAndroid::AudioServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<AudioServiceAndroid>>(this)) {}

AudioServiceAndroid::~AudioServiceAndroid() { link_->clear(); }

void AudioServiceAndroid::registerNatives() { javaClass()->registerNatives({initHybridMethod()}); }

void AudioServiceAndroid::play(jobject javaObject, const AudioPlaybackParams& source) {
  static const jmethodID id = method("play", "(Ljava/lang/String;Ljava/lang/String;ZZFZ)V");
  jni::local_ref<jni::JString> name = jni::make_jstring(source.name);
  jni::local_ref<jni::JString> sound = jni::make_jstring(source.sound);
  jni::Environment::current()->CallVoidMethod(
      javaObject, id, name.get(), sound.get(), javaBool(source.ambient),
      javaBool(source.playRequested), static_cast<jfloat>(source.volume),
      javaBool(source.extraFlag));
  jni::throwPendingJniExceptionAsCppException();
}

void AudioServiceAndroid::stop(jobject javaObject, const AudioPlaybackParams& source) {
  static const jmethodID id = method("stop", "(Ljava/lang/String;)V");
  jni::local_ref<jni::JString> name = jni::make_jstring(source.name);
  jni::Environment::current()->CallVoidMethod(javaObject, id, name.get());
  jni::throwPendingJniExceptionAsCppException();
}

void AudioServiceAndroid::addMicrophoneProcessors(jobject javaObject,
                                                  const MicrophoneProcessors& processors) {
  static const jmethodID id = method("addMicrophoneProcessors",
                                     "([Lcom/velkor/soundfilters/AudioProcessorConfiguration;)V");
  const MicrophoneProcessors copy = processors;
  JNIEnv* env = jni::Environment::current();
  auto array = jni::adopt_local<jni::JObject>(env->NewObjectArray(
      static_cast<jsize>(copy.size()), AudioProcessorConfigurationJni::javaClass().get(), nullptr));
  jni::throwPendingJniExceptionAsCppException();
  for (size_t i = 0; i < copy.size(); ++i) {
    // std::map walks names in ascending byte order; the greatest name ends in the slot.
    for (const auto& [processor, parameters] : copy[i]) {
      auto configuration =
          AudioProcessorConfigurationJni::makeAudioProcessorConfiguration(processor);
      AudioProcessorConfigurationJni* native =
          AudioProcessorConfigurationJni::nativePeer(configuration);
      for (const auto& [parameter, value] : parameters) native->addParam(parameter, value);
      env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), static_cast<jsize>(i),
                                 configuration.get());
      jni::throwPendingJniExceptionAsCppException();
    }
  }
  env->CallVoidMethod(javaObject, id, array.get());
  jni::throwPendingJniExceptionAsCppException();
}

void AudioServiceAndroid::removeMicrophoneProcessors(jobject javaObject) {
  static const jmethodID id = method("removeMicrophoneProcessors", "()V");
  jni::Environment::current()->CallVoidMethod(javaObject, id);
  jni::throwPendingJniExceptionAsCppException();
}

void AudioServiceAndroid::setMicrophoneVolume(jobject javaObject, float volume) {
  static const jmethodID id = method("setMicrophoneVolume", "(F)V");
  jni::Environment::current()->CallVoidMethod(javaObject, id, static_cast<jfloat>(volume));
  jni::throwPendingJniExceptionAsCppException();
}

JavaAudioService::JavaAudioService(std::shared_ptr<PeerLink<AudioServiceAndroid>> link)
    : link_(std::move(link)) {}

template <class Use>
void JavaAudioService::forward(Use&& use) {
  link_->withJavaObject(std::forward<Use>(use), [] {});
}

void JavaAudioService::play(const AudioPlaybackParams& source) {
  forward([&](jobject object) { AudioServiceAndroid::play(object, source); });
}
void JavaAudioService::stop(const AudioPlaybackParams& source) {
  forward([&](jobject object) { AudioServiceAndroid::stop(object, source); });
}
void JavaAudioService::addMicrophoneProcessors(const MicrophoneProcessors& processors) {
  forward(
      [&](jobject object) { AudioServiceAndroid::addMicrophoneProcessors(object, processors); });
}
void JavaAudioService::removeMicrophoneProcessors() {
  forward(&AudioServiceAndroid::removeMicrophoneProcessors);
}
void JavaAudioService::setMicrophoneVolume(float volume) {
  forward([volume](jobject object) { AudioServiceAndroid::setMicrophoneVolume(object, volume); });
}

}  // namespace plimo::services::android
