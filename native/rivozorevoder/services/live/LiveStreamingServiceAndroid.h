// The live-streaming service on Android: the native part of the Java LiveStreamingServiceImpl,
// which writes what Java reports into the service it shares with the host, and sends the
// service's comment-aggregation queries to Java. Each query's answer comes back through a Java
// LiveCommentAggregationCallback of its own, whose native part holds that query's handler.
// The query sender reaches the Java object through a link the part clears, so a query after the
// part's release (or the object's collection) is dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <jni.h>

#include "effects-framework/AREngineServices/LiveStreamingServiceCore.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

class LiveStreamingServiceAndroid;

class FXBRIDGE_EXPORT LiveCommentAggregationQuerySenderAndroid
    : public ILiveCommentAggregationQuerySender {
 public:
  // Reaches Java through the peer's object, never keeping it alive itself.
  explicit LiveCommentAggregationQuerySenderAndroid(
      std::shared_ptr<PeerLink<LiveStreamingServiceAndroid>> link);

  // One Java call on the calling thread, or nothing once the native part is gone. A Java
  // exception continues here; the handler is then never called.
  void sendCountSpecificCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      const std::vector<std::string>& texts,
      ILiveStreamingService::AggregationCallback callback) override;
  void sendCountHashtagCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      ILiveStreamingService::AggregationCallback callback) override;

 private:
  std::shared_ptr<PeerLink<LiveStreamingServiceAndroid>> link_;
};

class FXBRIDGE_EXPORT LiveStreamingServiceAndroid
    : public JavaServicePeer<LiveStreamingServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/live/implementation/LiveStreamingServiceImpl;";

  explicit LiveStreamingServiceAndroid(jobject javaObject);
  ~LiveStreamingServiceAndroid() override;

  // The five natives of LiveStreamingServiceImpl, then the callback's one.
  static void registerNatives();

  std::shared_ptr<LiveStreamingServiceCore> getService() const { return service_; }

  // The natives. Null texts and names read as empty; a null reaction is skipped; a null array
  // throws java.lang.NullPointerException.
  void addNewComment(jstring firstText, jstring body, jint timestampInVideoMs);
  void updateReactions(jobjectArray reactions);

 private:
  std::shared_ptr<LiveStreamingServiceCore> service_;
  std::shared_ptr<PeerLink<LiveStreamingServiceAndroid>> link_;
  std::shared_ptr<LiveCommentAggregationQuerySenderAndroid> querySender_;
};

class FXBRIDGE_EXPORT LiveCommentAggregationCallbackAndroid
    : public velkor::jni::HybridClass<LiveCommentAggregationCallbackAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/LiveCommentAggregationCallback;";

  explicit LiveCommentAggregationCallbackAndroid(
      ILiveStreamingService::AggregationCallback handler);

  // A new Java callback object holding `handler`.
  static velkor::jni::local_ref<JavaPart> make(ILiveStreamingService::AggregationCallback handler);

  // "callCallbackNative": names[i] counts counts[i]; a later equal name wins. Arrays of unequal
  // length are walked to the shorter; a null name reads as empty; a null array throws
  // java.lang.NullPointerException. An empty handler does nothing.
  void callCallback(jobjectArray names, jintArray counts);

 private:
  ILiveStreamingService::AggregationCallback handler_;
};

}  // namespace plimo::services::android
