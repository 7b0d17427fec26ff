package com.velkor.lensway.rivozorevoder.services.video.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.testing.CallLog;
import com.velkor.lensway.rivozorevoder.testing.OnThread;

/** A player that records the engine's requests and reports frames from a thread of its own. */
public class PlaybackItem {
  public final CallLog log = new CallLog();
  public int duration;
  public int position;
  private final HybridData mHybridData;

  public PlaybackItem() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void newVideoDataAvailable(int name, int target, float[] matrix, long timestampNs);

  public native void videoError();

  public String reportFrameOnThread(int name, int target, float[] matrix, long timestampNs) {
    return OnThread.run(() -> newVideoDataAvailable(name, target, matrix, timestampNs));
  }

  /** Reports `times` frames in a row on the calling thread. */
  public void reportFrames(int times, float[] matrix) {
    for (int i = 0; i < times; ++i) newVideoDataAvailable(i, 36197, matrix, i * 1000000L);
  }

  public String reportErrorOnThread() {
    return OnThread.run(this::videoError);
  }

  public void prepare() {
    log.add("prepare");
  }

  public void teardown() {
    log.add("teardown");
  }

  public void resume() {
    log.add("resume");
  }

  public void pause() {
    log.add("pause");
  }

  public void seek(int position) {
    log.add("seek " + position);
  }

  public void setLooping(boolean looping) {
    log.add("setLooping " + looping);
  }

  public int getDuration() {
    log.add("getDuration");
    return duration;
  }

  public int getPosition() {
    log.add("getPosition");
    return position;
  }

  public void release() {
    mHybridData.resetNative();
  }
}
