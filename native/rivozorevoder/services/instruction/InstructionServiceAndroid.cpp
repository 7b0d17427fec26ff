#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr float kSecondsPerMillisecond = 0.001f;

float seconds(int64_t durationMs) {
  return static_cast<float>(durationMs) * kSecondsPerMillisecond;
}

}  // namespace

void InstructionDisplayAndroid::setVisibleAutomaticInstruction(int32_t visible) {
  static const jmethodID method =
      InstructionServiceAndroid::method("setVisibleAutomaticInstruction", "(I)V");
  jni::Environment::current()->CallVoidMethod(peer_->javaObject(), method, visible);
  jni::throwPendingJniExceptionAsCppException();
}

void InstructionDisplayAndroid::showInstructionWithDuration(int32_t type, int64_t durationMs) {
  static const jmethodID method =
      InstructionServiceAndroid::method("showInstructionWithDuration", "(IF)V");
  jni::Environment::current()->CallVoidMethod(peer_->javaObject(), method, type,
                                              seconds(durationMs));
  jni::throwPendingJniExceptionAsCppException();
}

void InstructionDisplayAndroid::showCustomInstructionWithDuration(std::string text,
                                                                  int64_t durationMs) {
  static const jmethodID method = InstructionServiceAndroid::method(
      "showCustomInstructionWithDuration", "(Ljava/lang/String;F)V");
  jni::local_ref<jni::JString> javaText = jni::make_jstring(text);
  jni::Environment::current()->CallVoidMethod(peer_->javaObject(), method, javaText.get(),
                                              seconds(durationMs));
  jni::throwPendingJniExceptionAsCppException();
}

void InstructionDisplayAndroid::hideInstruction() {
  static const jmethodID method = InstructionServiceAndroid::method("hideInstruction", "()V");
  jni::Environment::current()->CallVoidMethod(peer_->javaObject(), method);
  jni::throwPendingJniExceptionAsCppException();
}

InstructionServiceAndroid::InstructionServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject),
      service_(std::make_shared<InstructionService>()),
      display_(std::make_shared<InstructionDisplayAndroid>(this)) {
  service_->setDisplay(display_);
}

InstructionServiceAndroid::~InstructionServiceAndroid() { display_.reset(); }

void InstructionServiceAndroid::registerNatives() {
  javaClass()->registerNatives({initHybridMethod()});
}

void InstructionServiceAndroid::setManifest(const manifest::Manifest& manifest) {
  service_->setManifest(manifest);
}

}  // namespace plimo::services::android
