/*
 * Connects requests to open another effect with Java, in both directions. A request goes from the
 * service to the forwarder, through the peer link, and into Java's "goToEffect". If Java later
 * reports a failure, the registered native finds the peer and passes the effect id and reason to
 * the same service.
 */
#include "native/rivozorevoder/services/intereffectlinking/InterEffectLinkingServiceAndroid.h"

#include <utility>

namespace plimo::services::android {

namespace jni = velkor::jni;

namespace {

void nativeNotifyGoToEffectFailed(JNIEnv* env, jobject self, jstring effectId, jstring reason) {
  jni::withPeer<InterEffectLinkingServiceAndroid>(
      env, self, [&](InterEffectLinkingServiceAndroid& peer) {
        // Both texts are copied into native strings first, since the Java handles are valid just
        // for the duration of this native call.
        const std::string id = jni::stringArgument(effectId);
        const std::string why = jni::stringArgument(reason);
        peer.getService()->notifyGoToEffectFailed(id, why);
      });
}

}  // namespace

GoToEffectForwarder::GoToEffectForwarder(
    std::shared_ptr<PeerLink<InterEffectLinkingServiceAndroid>> link)
    : link_(std::move(link)) {}

void GoToEffectForwarder::goToEffect(std::string effectId) {
  // The effect id is captured by reference, which holds because the link runs the callable before
  // this method returns. Without a peer the request is dropped and no failure is reported.
  link_->withJavaObject(
      [&](jobject object) { InterEffectLinkingServiceAndroid::goToEffect(object, effectId); },
      [] {});
}

InterEffectLinkingServiceAndroid::InterEffectLinkingServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject),
      service_(std::make_shared<InterEffectLinkingService>()),
      link_(std::make_shared<PeerLink<InterEffectLinkingServiceAndroid>>(this)),
      forwarder_(std::make_shared<GoToEffectForwarder>(link_)) {
  // The forwarder holds the link and not the peer, so the service does not keep the peer alive
  // through it.
  service_->setGoToEffectHandler(forwarder_);
}

InterEffectLinkingServiceAndroid::~InterEffectLinkingServiceAndroid() { link_->clear(); }

void InterEffectLinkingServiceAndroid::registerNatives() {
  javaClass()->registerNatives({
      // The cast removes the function's type, so the compiler cannot check it against the
      // descriptor; change both together.
      initHybridMethod(),
      jni::nativeMethod("notifyGoToEffectFailedNative", "(Ljava/lang/String;Ljava/lang/String;)V",
                        reinterpret_cast<void*>(&nativeNotifyGoToEffectFailed)),
  });
}

void InterEffectLinkingServiceAndroid::goToEffect(jobject javaObject, const std::string& effectId) {
  static const jmethodID id = method("goToEffect", "(Ljava/lang/String;)V");
  jni::local_ref<jni::JString> text = jni::make_jstring(effectId);
  // The call is variadic, so it needs the raw handle; the owning reference keeps the string alive
  // until the call returns.
  jni::Environment::current()->CallVoidMethod(javaObject, id, text.get());
  jni::throwPendingJniExceptionAsCppException();
}

}  // namespace plimo::services::android
