package com.velkor.lensway.rivozorevoder.services.live.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.live.interfaces.LiveCommentAggregationCallback;
import com.velkor.lensway.rivozorevoder.services.live.interfaces.LiveStreamingService;
import com.velkor.lensway.rivozorevoder.services.live.interfaces.Reaction;
import com.velkor.lensway.rivozorevoder.testing.CallLog;
import com.velkor.lensway.rivozorevoder.testing.OnThread;

/** Records each query and keeps its callback for the test to answer through. */
public class LiveStreamingServiceImpl implements LiveStreamingService {
  public final CallLog log = new CallLog();
  public LiveCommentAggregationCallback lastCallback;
  private final HybridData mHybridData;

  public LiveStreamingServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void updateConcurrentViewerCountNative(int count);

  public native void addNewCommentNative(String firstText, String body, int timestampInVideoMs);

  public native void updateReactionsNative(Reaction[] reactions);

  public native void updateIsLiveNative(boolean live);

  public void sendCountHashtagCommentAggregationQuery(
      int votesPerUser, boolean flag, int variant, LiveCommentAggregationCallback callback) {
    lastCallback = callback;
    log.add("hashtag " + votesPerUser + "|" + flag + "|" + variant);
  }

  public void sendCountSpecificCommentAggregationQuery(
      int votesPerUser,
      boolean flag,
      int variant,
      String[] texts,
      LiveCommentAggregationCallback callback) {
    lastCallback = callback;
    log.add("specific " + votesPerUser + "|" + flag + "|" + variant + "|" + String.join("+", texts)
        + "|" + texts.length);
  }

  public String answerOnThread(String[] names, int[] counts) {
    LiveCommentAggregationCallback callback = lastCallback;
    return OnThread.run(() -> callback.callCallbackNative(names, counts));
  }

  public String reactions(Reaction[] reactions) {
    return OnThread.here(() -> updateReactionsNative(reactions));
  }

  public void release() {
    mHybridData.resetNative();
  }
}
