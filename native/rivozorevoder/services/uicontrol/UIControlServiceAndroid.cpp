/*
 * Carries text edits between the service and the Java editor. A request from the service runs the
 * lambda given to its constructor, which reaches the Java object through the link, opens the
 * editor and hands back a future. Java's later native call takes the promise out of the shared
 * PendingTextEdit and fulfils it, which makes that future ready. The mutex guards only the promise
 * pointer; Java calls and set_value run outside it.
 */
#include "native/rivozorevoder/services/uicontrol/UIControlServiceAndroid.h"

#include <utility>
#include <vector>

namespace plimo::services::android {

namespace jni = velkor::jni;

namespace {

void nativeOnTextEditComplete(JNIEnv* env, jobject self, jstring text, jintArray lineBreaks) {
  jni::withPeer<UIControlServiceAndroid>(env, self, [&](UIControlServiceAndroid& peer) {
    const std::string utf8 = jni::stringArgument(text);
    peer.onTextEditComplete(utf8, lineBreaks);
  });
}

}  // namespace

UIControlServiceAndroid::UIControlServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject),
      link_(std::make_shared<PeerLink<UIControlServiceAndroid>>(this)),
      pending_(std::make_shared<PendingTextEdit>()) {
  // The lambda captures the two shared pointers and not `this`, so a service that outlives the
  // peer can still run a request: the cleared link then picks the second callback.
  service_ = std::make_shared<UIControlService>(
      [link = link_, pending = pending_](const TextEditRequest& request) {
        return link->withJavaObject(
            [&](jobject object) {
              return enterTextEditMode(object, *pending, request.text, request.edited,
                                       request.param1, request.param2);
            },
            // No future at all: the service holds nothing and stays idle.
            [] { return std::future<TextEditAnswer>(); });
      });
}

UIControlServiceAndroid::~UIControlServiceAndroid() {
  // The link goes first so that later requests find no peer; only then is the promise dropped.
  link_->clear();
  std::lock_guard<std::mutex> lock(pending_->mutex);
  pending_->promise.reset();
}

void UIControlServiceAndroid::registerNatives() {
  javaClass()->registerNatives({
      initHybridMethod(),
      jni::nativeMethod("onTextEditComplete", "(Ljava/lang/String;[I)V",
                        reinterpret_cast<void*>(&nativeOnTextEditComplete)),
  });
}

std::future<TextEditAnswer> UIControlServiceAndroid::enterTextEditMode(jobject javaObject,
                                                                       PendingTextEdit& pending,
                                                                       const std::string& text,
                                                                       bool edited, float param1,
                                                                       float param2) {
  std::shared_ptr<std::promise<TextEditAnswer>> promise;
  {
    std::lock_guard<std::mutex> lock(pending.mutex);
    // A promise left by an attempt that ended in a Java exception is reused here, as its future
    // was never taken.
    if (!pending.promise) pending.promise = std::make_shared<std::promise<TextEditAnswer>>();
    promise = pending.promise;
  }
  static const jmethodID id = method("enterTextEditMode", "(Ljava/lang/String;ZFF)V");
  jni::local_ref<jni::JString> javaText = jni::make_jstring(text);
  jni::Environment::current()->CallVoidMethod(javaObject, id, javaText.get(),
                                              static_cast<jboolean>(edited ? JNI_TRUE : JNI_FALSE),
                                              param1, param2);
  jni::throwPendingJniExceptionAsCppException();
  // Java may answer before CallVoidMethod returns. That empties pending.promise, but the local
  // shared pointer keeps the promise alive, so get_future still yields the answer.
  return promise->get_future();
}

void UIControlServiceAndroid::onTextEditComplete(const std::string& text, jintArray lineBreaks) {
  if (lineBreaks == nullptr) {
    jni::throwNewJavaException("java/lang/NullPointerException", "lineBreaks");
  }
  JNIEnv* env = jni::Environment::current();
  const jsize length = env->GetArrayLength(lineBreaks);
  std::vector<int32_t> positions(static_cast<size_t>(length));
  if (length > 0) env->GetIntArrayRegion(lineBreaks, 0, length, positions.data());
  // Checked before the promise is taken, so a failed array read leaves the edit pending.
  jni::throwPendingJniExceptionAsCppException();
  std::shared_ptr<std::promise<TextEditAnswer>> promise;
  {
    std::lock_guard<std::mutex> lock(pending_->mutex);
    // Taking the promise out under the lock lets one report win: a second one finds it empty and
    // returns, where a second set_value would throw std::future_error.
    promise = std::move(pending_->promise);
    pending_->promise.reset();
  }
  if (!promise) return;
  promise->set_value(TextEditAnswer(TextEditResult{text, std::move(positions)}));
}

}  // namespace plimo::services::android
