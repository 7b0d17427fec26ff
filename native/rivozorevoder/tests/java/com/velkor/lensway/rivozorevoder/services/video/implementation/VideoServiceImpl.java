package com.velkor.lensway.rivozorevoder.services.video.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.video.interfaces.VideoService;
import com.velkor.lensway.rivozorevoder.testing.CallLog;

/** Answers each path with a new item, the previous item again, or null. */
public class VideoServiceImpl implements VideoService {
  public final CallLog log = new CallLog();
  public boolean answerNull;
  public boolean reuse;
  public PlaybackItem last;
  private final HybridData mHybridData;

  public VideoServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public PlaybackItem getPlaybackItem(String path) {
    log.add("getPlaybackItem " + path);
    if (answerNull) return null;
    if (!reuse || last == null) last = new PlaybackItem();
    return last;
  }

  public void release() {
    mHybridData.resetNative();
  }
}
