package com.velkor.lensway.rivozorevoder.services.touch.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.touch.interfaces.TouchService;
import java.util.ArrayList;
import java.util.List;

/** The touch service with a callback that records its answers, or throws when told to. */
public class TouchServiceImpl implements TouchService {
  public interface HitTestCallback {
    void hitTestResult(long id, boolean consumed);
  }

  /** Records "id:consumed"; throws once while {@code failNext} is set. */
  public static class RecordingCallback implements HitTestCallback {
    public final List<String> answers = new ArrayList<>();
    public boolean failNext;

    @Override
    public void hitTestResult(long id, boolean consumed) {
      if (failNext) {
        failNext = false;
        throw new IllegalStateException("callback failed");
      }
      answers.add(id + ":" + consumed);
    }

    public String answers() {
      return String.join(",", answers);
    }
  }

  private final HybridData mHybridData = initHybrid();

  private static native HybridData initHybrid();

  public native void sendGesture(Gesture gesture);

  public native void enqueueForHitTest(Gesture gesture, HitTestCallback callback);

  public void release() {
    mHybridData.resetNative();
  }
}
