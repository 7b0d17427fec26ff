package com.velkor.lensway.rivozorevoder.services.live.interfaces;

import com.velkor.jni.HybridData;

/** The answer route of one comment-aggregation query; its native part holds the handler. */
public class LiveCommentAggregationCallback {
  private final HybridData mHybridData;

  private LiveCommentAggregationCallback(HybridData hybridData) {
    mHybridData = hybridData;
  }

  public native void callCallbackNative(String[] names, int[] counts);

  public void release() {
    mHybridData.resetNative();
  }
}
