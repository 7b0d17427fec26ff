package com.velkor.lensway.rivozorevoder.dataproviders.speed.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.dataproviders.speed.interfaces.SpeedDataProvider;

/** The speed provider as Java holds it. */
public class SpeedDataProviderImpl implements SpeedDataProvider {
  private HybridData mHybridData;

  public SpeedDataProviderImpl() {
    mHybridData = initHybrid();
  }

  private static native HybridData initHybrid();

  public native void setData(float speed);

  public void release() {
    mHybridData.resetNative();
  }
}
