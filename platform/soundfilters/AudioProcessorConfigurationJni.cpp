#include "soundfilters/AudioProcessorConfigurationJni.h"

namespace velkor::soundfilters {

namespace {

jstring nativeGetName(JNIEnv* env, jobject self) {
  return jni::withPeer<AudioProcessorConfigurationJni>(
      env, self, [](AudioProcessorConfigurationJni& peer) {
        return jni::make_jstring(peer.getName()).release();
      });
}

jobjectArray nativeGetParameterNames(JNIEnv* env, jobject self) {
  return jni::withPeer<AudioProcessorConfigurationJni>(
      env, self, [env](AudioProcessorConfigurationJni& peer) -> jobjectArray {
        const auto& params = peer.getParams();
        jobjectArray names =
            env->NewObjectArray(static_cast<jsize>(params.size()),
                                jni::findClassStatic("java/lang/String").get(), nullptr);
        jni::throwPendingJniExceptionAsCppException();
        for (size_t i = 0; i < params.size(); ++i) {
          auto name = jni::make_jstring(params[i].first);
          env->SetObjectArrayElement(names, static_cast<jsize>(i), name.get());
          jni::throwPendingJniExceptionAsCppException();
        }
        return names;
      });
}

jdoubleArray nativeGetParameterValues(JNIEnv* env, jobject self) {
  return jni::withPeer<AudioProcessorConfigurationJni>(
      env, self, [env](AudioProcessorConfigurationJni& peer) -> jdoubleArray {
        const auto& params = peer.getParams();
        std::vector<jdouble> values;
        values.reserve(params.size());
        for (const auto& param : params) values.push_back(param.second);
        jdoubleArray array = env->NewDoubleArray(static_cast<jsize>(values.size()));
        jni::throwPendingJniExceptionAsCppException();
        env->SetDoubleArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
        jni::throwPendingJniExceptionAsCppException();
        return array;
      });
}

}  // namespace

AudioProcessorConfigurationJni::AudioProcessorConfigurationJni(std::string name)
    : name_(std::move(name)) {}

jni::local_ref<AudioProcessorConfigurationJni::JavaPart>
AudioProcessorConfigurationJni::makeAudioProcessorConfiguration(const std::string& name) {
  return newJavaObject(name);
}

void AudioProcessorConfigurationJni::addParam(std::string name, double value) {
  params_.emplace_back(std::move(name), value);
}

void AudioProcessorConfigurationJni::registerNatives() {
  using jni::nativeMethod;
  javaClass()->registerNatives({
      nativeMethod("getName", "()Ljava/lang/String;", reinterpret_cast<void*>(&nativeGetName)),
      nativeMethod("getParameterNames", "()[Ljava/lang/String;",
                   reinterpret_cast<void*>(&nativeGetParameterNames)),
      nativeMethod("getParameterValues", "()[D",
                   reinterpret_cast<void*>(&nativeGetParameterValues)),
  });
}

}  // namespace velkor::soundfilters
