/*
 * Exchanges live-stream data with Java in both directions. Java pushes viewer counts, comments,
 * reactions and the live state through natives that find the peer and update its shared service.
 * Comment-count queries go the other way: the service's query sender wraps the native callback in
 * a Java object and passes it to Java along with the query. Java answers by calling that object's
 * own native, which turns two parallel arrays into a map and runs the callback. Queries reach Java
 * through the peer link and are dropped once it is cleared.
 */
#include "native/rivozorevoder/services/live/LiveStreamingServiceAndroid.h"

#include <algorithm>
#include <map>
#include <utility>

namespace plimo::services::android {

namespace jni = velkor::jni;

namespace {

constexpr const char* kReactionClass =
    "com/velkor/lensway/rivozorevoder/services/live/interfaces/Reaction";

// A Java string element or argument as text; null reads as empty.
std::string textOrEmpty(jstring text) {
  // The alias borrows the handle without owning it, so releasing the reference remains the
  // caller's job.
  return text == nullptr ? std::string() : jni::alias_ref<jni::JString>(text)->toStdString();
}

// Has to run before the first JNI call on the array, because JNI functions such as GetArrayLength
// do not accept null. The name becomes the exception's message.
void requireArray(jarray array, const char* name) {
  if (array == nullptr) jni::throwNewJavaException("java/lang/NullPointerException", name);
}

void nativeUpdateConcurrentViewerCount(JNIEnv* env, jobject self, jint count) {
  jni::withPeer<LiveStreamingServiceAndroid>(env, self, [&](LiveStreamingServiceAndroid& peer) {
    peer.getService()->setConcurrentViewerCount(count);
  });
}

void nativeAddNewComment(JNIEnv* env, jobject self, jstring firstText, jstring body, jint time) {
  jni::withPeer<LiveStreamingServiceAndroid>(env, self, [&](LiveStreamingServiceAndroid& peer) {
    peer.addNewComment(firstText, body, time);
  });
}

void nativeUpdateReactions(JNIEnv* env, jobject self, jobjectArray reactions) {
  jni::withPeer<LiveStreamingServiceAndroid>(
      env, self, [&](LiveStreamingServiceAndroid& peer) { peer.updateReactions(reactions); });
}

void nativeUpdateIsLive(JNIEnv* env, jobject self, jboolean live) {
  jni::withPeer<LiveStreamingServiceAndroid>(env, self, [&](LiveStreamingServiceAndroid& peer) {
    // Compared with JNI_FALSE because jboolean is an 8-bit integer: any nonzero value counts as
    // live.
    peer.getService()->setIsLive(live != JNI_FALSE);
  });
}

// Belongs to the callback's Java class, so `self` is the callback object and not the live
// streaming service.
void nativeCallCallback(JNIEnv* env, jobject self, jobjectArray names, jintArray counts) {
  jni::withPeer<LiveCommentAggregationCallbackAndroid>(
      env, self,
      [&](LiveCommentAggregationCallbackAndroid& peer) { peer.callCallback(names, counts); });
}

jmethodID javaMethod(const char* name, const char* descriptor) {
  return LiveStreamingServiceAndroid::javaClass()->getMethod(name, descriptor);
}

}  // namespace

LiveCommentAggregationQuerySenderAndroid::LiveCommentAggregationQuerySenderAndroid(
    std::shared_ptr<PeerLink<LiveStreamingServiceAndroid>> link)
    : link_(std::move(link)) {}

// When the peer is gone the query is dropped and the callback is not called, so a caller must not
// count on an answer.
void LiveCommentAggregationQuerySenderAndroid::sendCountSpecificCommentAggregationQuery(
    LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
    const std::vector<std::string>& texts, ILiveStreamingService::AggregationCallback callback) {
  link_->withJavaObject(
      [&](jobject object) {
        static const jmethodID id = javaMethod(
            "sendCountSpecificCommentAggregationQuery",
            "(IZI[Ljava/lang/String;Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/"
            "LiveCommentAggregationCallback;)V");
        // The callback moves into the native half of a new Java object, so it can be run after
        // this method has returned.
        auto handler = LiveCommentAggregationCallbackAndroid::make(std::move(callback));
        JNIEnv* env = jni::Environment::current();
        // The array starts with null elements and is filled below. With no texts Java receives an
        // empty array, not null.
        auto array = jni::adopt_local<jni::JObject>(env->NewObjectArray(
            static_cast<jsize>(texts.size()), jni::cachedJavaClass<jni::JString>().get(), nullptr));
        // A failed allocation leaves a null array and a pending exception, so this must precede
        // the filling.
        jni::throwPendingJniExceptionAsCppException();
        for (size_t i = 0; i < texts.size(); ++i) {
          // The array keeps its own reference to each string, so the local one can go at the end
          // of each turn. A long list therefore does not fill the local reference table.
          jni::local_ref<jni::JString> text = jni::make_jstring(texts[i]);
          env->SetObjectArrayElement(static_cast<jobjectArray>(array.get()), static_cast<jsize>(i),
                                     text.get());
          jni::throwPendingJniExceptionAsCppException();
        }
        // Arguments of a variadic call are not converted to the Java types, so the casts and raw
        // handles must follow the order in the descriptor: int, boolean, int, array, callback.
        env->CallVoidMethod(object, id, static_cast<jint>(votesPerUser),
                            static_cast<jboolean>(flag ? JNI_TRUE : JNI_FALSE),
                            static_cast<jint>(variant), array.get(), handler.get());
        jni::throwPendingJniExceptionAsCppException();
      },
      [] {});
}

// Works like the specific-comment query, including the silent drop without a peer, but sends no
// texts.
void LiveCommentAggregationQuerySenderAndroid::sendCountHashtagCommentAggregationQuery(
    LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
    ILiveStreamingService::AggregationCallback callback) {
  link_->withJavaObject(
      [&](jobject object) {
        static const jmethodID id =
            javaMethod("sendCountHashtagCommentAggregationQuery",
                       "(IZILcom/velkor/lensway/rivozorevoder/services/live/interfaces/"
                       "LiveCommentAggregationCallback;)V");
        auto handler = LiveCommentAggregationCallbackAndroid::make(std::move(callback));
        jni::Environment::current()->CallVoidMethod(
            object, id, static_cast<jint>(votesPerUser),
            static_cast<jboolean>(flag ? JNI_TRUE : JNI_FALSE), static_cast<jint>(variant),
            handler.get());
        jni::throwPendingJniExceptionAsCppException();
      },
      [] {});
}

LiveStreamingServiceAndroid::LiveStreamingServiceAndroid(jobject javaObject)
    : JavaServicePeer(javaObject),
      service_(std::make_shared<LiveStreamingServiceCore>()),
      link_(std::make_shared<PeerLink<LiveStreamingServiceAndroid>>(this)),
      querySender_(std::make_shared<LiveCommentAggregationQuerySenderAndroid>(link_)) {
  // The sender holds the link and not the peer, so a service that outlives the peer can still call
  // it without reaching a dead object.
  service_->setQuerySender(querySender_);
}

LiveStreamingServiceAndroid::~LiveStreamingServiceAndroid() {
  // Cut before the sender is released, because the service may be shared and its queries must stop
  // reaching this peer.
  link_->clear();
  querySender_.reset();
}

void LiveStreamingServiceAndroid::registerNatives() {
  using jni::nativeMethod;
  javaClass()->registerNatives({
      initHybridMethod(),
      nativeMethod("updateConcurrentViewerCountNative", "(I)V",
                   reinterpret_cast<void*>(&nativeUpdateConcurrentViewerCount)),
      nativeMethod("addNewCommentNative", "(Ljava/lang/String;Ljava/lang/String;I)V",
                   reinterpret_cast<void*>(&nativeAddNewComment)),
      nativeMethod("updateReactionsNative",
                   "([Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/Reaction;)V",
                   reinterpret_cast<void*>(&nativeUpdateReactions)),
      nativeMethod("updateIsLiveNative", "(Z)V", reinterpret_cast<void*>(&nativeUpdateIsLive)),
  });
  // The callback class gets its native here too, so it is in place before the first query can be
  // answered.
  LiveCommentAggregationCallbackAndroid::javaClass()->registerNatives({
      nativeMethod("callCallbackNative", "([Ljava/lang/String;[I)V",
                   reinterpret_cast<void*>(&nativeCallCallback)),
  });
}

void LiveStreamingServiceAndroid::addNewComment(jstring firstText, jstring body,
                                                jint timestampInVideoMs) {
  // Filled completely before the hand-over; the move leaves this pointer null.
  auto comment = std::make_shared<LiveStreamingComment>();
  comment->firstText = textOrEmpty(firstText);
  comment->body = textOrEmpty(body);
  comment->timestampInVideoMs = timestampInVideoMs;
  service_->addComment(std::move(comment));
}

// Builds a completely new list on every call, so an empty array passes on an empty list. Null
// elements are skipped: three elements with a null in the middle give two reactions, in order.
void LiveStreamingServiceAndroid::updateReactions(jobjectArray reactions) {
  requireArray(reactions, "reactions");
  struct Fields {
    jfieldID name;
    jfieldID count;
  };
  // The field ids are resolved once, on the first call with a non-null array, and reused for every
  // element after that.
  static const Fields fields = [] {
    jni::alias_ref<jni::JClass> type = jni::findClassStatic(kReactionClass);
    return Fields{type->getField("name", "Ljava/lang/String;"), type->getField("count", "I")};
  }();
  JNIEnv* env = jni::Environment::current();
  auto list = std::make_shared<LiveStreamingReactions>();
  for (jsize i = 0; i < env->GetArrayLength(reactions); ++i) {
    // Adopted so that each element's local reference is released before the next turn, which keeps
    // long arrays within the local reference limit.
    auto element = jni::adopt_local<jni::JObject>(env->GetObjectArrayElement(reactions, i));
    jni::throwPendingJniExceptionAsCppException();
    if (!element) continue;
    auto name = jni::adopt_local<jni::JString>(
        static_cast<jstring>(env->GetObjectField(element.get(), fields.name)));
    auto reaction = std::make_shared<LiveStreamingReaction>();
    reaction->name = textOrEmpty(name.get());
    reaction->count = env->GetIntField(element.get(), fields.count);
    list->push_back(std::move(reaction));
  }
  service_->setReactions(std::move(list));
}

LiveCommentAggregationCallbackAndroid::LiveCommentAggregationCallbackAndroid(
    ILiveStreamingService::AggregationCallback handler)
    : handler_(std::move(handler)) {}

// The caller gets a local reference, so once the query call is over it is Java's own reference
// that keeps the callback object reachable.
jni::local_ref<LiveCommentAggregationCallbackAndroid::JavaPart>
LiveCommentAggregationCallbackAndroid::make(ILiveStreamingService::AggregationCallback handler) {
  return newJavaObject(std::move(handler));
}

// With an empty handler it returns before the null checks, so null arrays raise an exception just
// when there is a handler to run. The handler is kept after use, so it runs once for each call
// from Java.
void LiveCommentAggregationCallbackAndroid::callCallback(jobjectArray names, jintArray counts) {
  if (!handler_) return;
  requireArray(names, "names");
  requireArray(counts, "counts");
  JNIEnv* env = jni::Environment::current();
  const jsize countLength = env->GetArrayLength(counts);
  std::vector<jint> values(static_cast<size_t>(countLength));
  // Copies all the counts in one call; the copy is skipped for an empty array, whose vector has no
  // storage to offer.
  if (countLength > 0) env->GetIntArrayRegion(counts, 0, countLength, values.data());
  jni::throwPendingJniExceptionAsCppException();
  auto result = std::make_unique<std::map<std::string, int>>();
  // Stops at the shorter array: names [a, b, c] with counts [3, 5] give {a: 3, b: 5}. A repeated
  // name keeps its last count, so [a, b, a] with [3, 5, 7] gives {a: 7, b: 5}. A null name is
  // stored under the empty string.
  for (jsize i = 0; i < std::min(env->GetArrayLength(names), countLength); ++i) {
    auto name =
        jni::adopt_local<jni::JString>(static_cast<jstring>(env->GetObjectArrayElement(names, i)));
    jni::throwPendingJniExceptionAsCppException();
    (*result)[textOrEmpty(name.get())] = values[static_cast<size_t>(i)];
  }
  // Ownership of the map passes to the handler, which runs on the Java thread that delivered the
  // answer.
  handler_(std::move(result));
}

}  // namespace plimo::services::android
