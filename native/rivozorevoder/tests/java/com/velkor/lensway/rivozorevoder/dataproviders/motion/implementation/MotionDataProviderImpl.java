package com.velkor.lensway.rivozorevoder.dataproviders.motion.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.dataproviders.motion.interfaces.MotionDataProvider;

/** The device-motion provider as Java holds it; counts the matrix resets native code asks for. */
public class MotionDataProviderImpl implements MotionDataProvider {
  private HybridData mHybridData;
  public int resets;
  public boolean throwOnReset;

  public MotionDataProviderImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void setData(float[] matrix, float[] second, float[] third, float[] fourth,
      double timestampNanos);

  public void resetMatrix() {
    resets++;
    if (throwOnReset) throw new IllegalStateException("reset failed");
  }

  public void release() {
    mHybridData.resetNative();
  }

  public String trySetData(float[] matrix, float[] second, float[] third, float[] fourth,
      double timestampNanos) {
    try {
      setData(matrix, second, third, fourth, timestampNanos);
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }
}
