#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

constexpr const char* kGestureClass =
    "com/velkor/lensway/rivozorevoder/services/touch/implementation/Gesture";
constexpr const char* kCallbackClass =
    "com/velkor/lensway/rivozorevoder/services/touch/implementation/"
    "TouchServiceImpl$HitTestCallback";

struct GestureIds {
  jmethodID typeName;
  jfieldID id;
  jfieldID x;
  jfieldID y;
};

const GestureIds& gestureIds() {
  static const GestureIds ids = [] {
    const jni::alias_ref<jni::JClass> type = jni::findClassStatic(kGestureClass);
    return GestureIds{type->getMethod("getGestureTypeName", "()Ljava/lang/String;"),
                      type->getField("id", "J"), type->getField("x", "F"),
                      type->getField("y", "F")};
  }();
  return ids;
}

// Truncated toward zero, then clamped into the touch's unsigned range.
uint32_t toPixel(float value) {
  if (!(value > 0.0f)) return 0;  // negative or NaN
  const double truncated = std::trunc(static_cast<double>(value));
  if (truncated >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(truncated);
}

// A tap's touch, or empty for any other gesture.
std::shared_ptr<Touch> makeTouch(jni::alias_ref<jni::JObject> gesture) {
  if (!gesture) jni::throwNewJavaException("java/lang/NullPointerException", "gesture");
  JNIEnv* env = jni::Environment::current();
  const GestureIds& ids = gestureIds();
  auto name = jni::adopt_local<jni::JString>(
      static_cast<jstring>(env->CallObjectMethod(gesture.get(), ids.typeName)));
  jni::throwPendingJniExceptionAsCppException();
  if (!name || name->toStdString() != "TAP") return nullptr;
  const float x = env->GetFloatField(gesture.get(), ids.x);
  const float y = env->GetFloatField(gesture.get(), ids.y);
  jni::throwPendingJniExceptionAsCppException();
  return std::make_shared<Touch>(std::make_pair(toPixel(x), toPixel(y)), 0, 2);
}

void callHitTestResult(jobject callback, int64_t id, bool consumed) {
  static const jmethodID method =
      jni::findClassStatic(kCallbackClass)->getMethod("hitTestResult", "(JZ)V");
  jni::Environment::current()->CallVoidMethod(callback, method, static_cast<jlong>(id),
                                              static_cast<jboolean>(consumed));
  jni::throwPendingJniExceptionAsCppException();
}

void nativeSendGesture(JNIEnv* env, jobject self, jobject gesture) {
  jni::withPeer<TouchServiceAndroid>(env, self, [&](TouchServiceAndroid& peer) {
    peer.sendGesture(jni::alias_ref<jni::JObject>(gesture));
  });
}

void nativeEnqueueForHitTest(JNIEnv* env, jobject self, jobject gesture, jobject callback) {
  jni::withPeer<TouchServiceAndroid>(env, self, [&](TouchServiceAndroid& peer) {
    peer.enqueueForHitTest(jni::alias_ref<jni::JObject>(gesture),
                           jni::alias_ref<jni::JObject>(callback));
  });
}

}  // namespace

TouchServiceAndroid::TouchServiceAndroid()
    : queue_(std::make_shared<TouchQueue>()),
      pending_(std::make_shared<Pending>()),
      link_(std::make_shared<PeerLink<TouchServiceAndroid>>(this)) {}

// Pending hit tests are dropped unanswered, also those a delivery under way has not answered
// yet; their references go with the last holder.
TouchServiceAndroid::~TouchServiceAndroid() {
  link_->clear();
  std::vector<std::shared_ptr<PendingHitTest>> dropped;
  std::lock_guard<std::mutex> lock(pending_->mutex);
  dropped.swap(pending_->entries);
}

std::shared_ptr<TouchQueue> TouchServiceAndroid::getTouchQueue() { return queue_; }

// The natives copy what they use before they call Java (the gesture's methods), which may
// release this peer.
void TouchServiceAndroid::sendGesture(jni::alias_ref<jni::JObject> gesture) {
  const std::shared_ptr<TouchQueue> queue = queue_;
  if (auto touch = makeTouch(gesture)) queue->push(std::move(touch));
}

void TouchServiceAndroid::enqueueForHitTest(jni::alias_ref<jni::JObject> gesture,
                                            jni::alias_ref<jni::JObject> callback) {
  if (!callback) jni::throwNewJavaException("java/lang/NullPointerException", "callback");
  const std::shared_ptr<TouchQueue> queue = queue_;
  const std::shared_ptr<Pending> pending = pending_;
  auto touch = makeTouch(gesture);
  const int64_t id = jni::Environment::current()->GetLongField(gesture.get(), gestureIds().id);
  jni::throwPendingJniExceptionAsCppException();
  if (!touch) {
    callHitTestResult(callback.get(), id, false);
    return;
  }
  auto entry =
      std::make_shared<PendingHitTest>(PendingHitTest{id, touch, jni::make_global(callback)});
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->entries.push_back(std::move(entry));
  }
  queue->push(std::move(touch));
}

void TouchServiceAndroid::deliverHitTestResults() {
  // Only `pending` is used once Java has been called: the callback may release this peer.
  const std::shared_ptr<Pending> pending = pending_;
  for (;;) {
    // Each answer is taken out of the list before its callback runs, so a delivery on another
    // thread never answers it too.
    std::shared_ptr<PendingHitTest> entry;
    size_t position = 0;
    {
      std::lock_guard<std::mutex> lock(pending->mutex);
      const auto it = std::find_if(pending->entries.begin(), pending->entries.end(),
                                   [](const auto& e) { return e->touch->isHandled(); });
      if (it == pending->entries.end()) return;
      position = static_cast<size_t>(it - pending->entries.begin());
      entry = *it;
      pending->entries.erase(it);
    }
    try {
      callHitTestResult(entry->callback.get(), entry->id, entry->touch->isConsumed());
    } catch (...) {
      // Answered again on the next call, in its place.
      std::lock_guard<std::mutex> lock(pending->mutex);
      const size_t at = std::min(position, pending->entries.size());
      pending->entries.insert(pending->entries.begin() + static_cast<std::ptrdiff_t>(at),
                              std::move(entry));
      throw;
    }
    if (jni::isReleased(*this)) return;
  }
}

void TouchServiceAndroid::registerNatives() {
  using jni::nativeMethod;
  const std::string gesture = std::string("L") + kGestureClass + ";";
  static const std::string sendDescriptor = "(" + gesture + ")V";
  static const std::string hitTestDescriptor = "(" + gesture + "L" + kCallbackClass + ";)V";
  javaClass()->registerNatives({
      nativeMethod("initHybrid", "()Lcom/velkor/jni/HybridData;",
                   reinterpret_cast<void*>(&TouchServiceAndroid::initHybrid)),
      nativeMethod("sendGesture", sendDescriptor.c_str(),
                   reinterpret_cast<void*>(&nativeSendGesture)),
      nativeMethod("enqueueForHitTest", hitTestDescriptor.c_str(),
                   reinterpret_cast<void*>(&nativeEnqueueForHitTest)),
  });
}

}  // namespace plimo::services::android
