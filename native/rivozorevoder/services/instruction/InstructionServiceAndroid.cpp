/*
 * Carries instruction requests from the platform-independent service to Java and manifests from
 * the host to that service. The service calls the display, which reaches the Java object through
 * the peer link and makes one void Java call per request. The peer creates all three and cuts the
 * link when it dies, after which display calls have no effect.
 */
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr float kSecondsPerMillisecond = 0.001f;

// For example, 1500 ms becomes about 1.5 s. The conversion to float comes first, so very long
// durations lose their last milliseconds.
float seconds(int64_t durationMs) {
  return static_cast<float>(durationMs) * kSecondsPerMillisecond;
}

}  // namespace

template <class Call>
void InstructionDisplayAndroid::onJavaObject(Call&& call) {
  link_->withJavaObject(
      [&](jobject object) {
        call(object);
        // Checked right after the call, so a Java failure surfaces in the display method that
        // caused it and not in some later JNI call.
        jni::throwPendingJniExceptionAsCppException();
      },
      [] {});
}

void InstructionDisplayAndroid::setVisibleAutomaticInstruction(int32_t visible) {
  static const jmethodID method =
      InstructionServiceAndroid::method("setVisibleAutomaticInstruction", "(I)V");
  // The value travels as a Java int, not a boolean, to match the "(I)V" signature.
  onJavaObject([&](jobject object) {
    jni::Environment::current()->CallVoidMethod(object, method, visible);
  });
}

void InstructionDisplayAndroid::showInstructionWithDuration(int32_t type, int64_t durationMs) {
  static const jmethodID method =
      InstructionServiceAndroid::method("showInstructionWithDuration", "(IF)V");
  onJavaObject([&](jobject object) {
    jni::Environment::current()->CallVoidMethod(object, method, type, seconds(durationMs));
  });
}

void InstructionDisplayAndroid::showCustomInstructionWithDuration(std::string text,
                                                                  int64_t durationMs) {
  static const jmethodID method = InstructionServiceAndroid::method(
      "showCustomInstructionWithDuration", "(Ljava/lang/String;F)V");
  onJavaObject([&](jobject object) {
    // Created inside the callable, so no Java string is made once the peer is gone. The local
    // reference lives until the Java call has returned.
    jni::local_ref<jni::JString> javaText = jni::make_jstring(text);
    jni::Environment::current()->CallVoidMethod(object, method, javaText.get(),
                                                seconds(durationMs));
  });
}

void InstructionDisplayAndroid::hideInstruction() {
  static const jmethodID method = InstructionServiceAndroid::method("hideInstruction", "()V");
  onJavaObject(
      [&](jobject object) { jni::Environment::current()->CallVoidMethod(object, method); });
}

InstructionServiceAndroid::InstructionServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject),
      link_(std::make_shared<PeerLink<InstructionServiceAndroid>>(this)),
      service_(std::make_shared<InstructionService>()),
      display_(std::make_shared<InstructionDisplayAndroid>(link_)) {
  // Must come last: the service calls the display from in here, which already needs a working
  // link.
  service_->setDisplay(display_);
}

InstructionServiceAndroid::~InstructionServiceAndroid() {
  // Other holders can keep the service alive beyond this peer, so cutting the link, not dropping
  // the display, is what stops calls to Java.
  link_->clear();
  display_.reset();
}

void InstructionServiceAndroid::registerNatives() {
  javaClass()->registerNatives({initHybridMethod()});
}

void InstructionServiceAndroid::setManifest(const manifest::Manifest& manifest) {
  service_->setManifest(manifest);
}

}  // namespace plimo::services::android
